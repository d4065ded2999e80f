# CPack runs this in the staging directory after installing and before making the .deb
# (CPACK_PRE_BUILD_SCRIPTS, set in cmake/install.cmake). It does what Debian's helpers do for a
# package: manual pages compressed with gzip -9n, and the Debian changelog beside the copyright
# file as changelog.Debian.gz.

find_program(GZIP gzip REQUIRED)

function(velkaran_gzip file)
  execute_process(COMMAND "${GZIP}" -9nf -- "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${status}")
  endif()
endfunction()

if(CPACK_SET_DESTDIR)
  set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_INSTALL_PREFIX}")
else()
  set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
if(NOT IS_DIRECTORY "${root}")
  message(FATAL_ERROR "no staged installation at ${root}")
endif()

file(GLOB_RECURSE manual_pages LIST_DIRECTORIES false "${root}/${CPACK_VELKARAN_MANDIR}/*")
foreach(page IN LISTS manual_pages)
  if(NOT page MATCHES "\\.gz$")
    velkaran_gzip("${page}")
  endif()
endforeach()

set(changelog "${root}/${CPACK_VELKARAN_DOCDIR}/changelog.Debian")
file(MAKE_DIRECTORY "${root}/${CPACK_VELKARAN_DOCDIR}")
file(COPY_FILE "${CPACK_VELKARAN_CHANGELOG}" "${changelog}")
file(CHMOD "${changelog}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
velkaran_gzip("${changelog}")

set(overrides "${root}/${CPACK_VELKARAN_DATADIR}/lintian/overrides/velkaran")
file(MAKE_DIRECTORY "${root}/${CPACK_VELKARAN_DATADIR}/lintian/overrides")
file(COPY_FILE "${CPACK_VELKARAN_LINTIAN_OVERRIDES}" "${overrides}")
file(CHMOD "${overrides}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# CPack strips the symbols; the compiler's comment section goes too, as dh_strip does.
if(CPACK_VELKARAN_STRIP)
  execute_process(COMMAND "${CPACK_VELKARAN_STRIP}" --remove-section=.comment --remove-section=.note
                          "${root}/${CPACK_VELKARAN_GAME}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "stripping ${root}/${CPACK_VELKARAN_GAME} failed: ${status}")
  endif()
endif()
