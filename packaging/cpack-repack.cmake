# CPack runs this after making the .deb (CPACK_POST_BUILD_SCRIPTS, set in cmake/install.cmake).
# CPack's Debian generator writes control.tar.gz whatever the compression asked for; Debian's
# norm is xz for both members. The package is unpacked and built again from the same files by
# dpkg-deb: xz members, root as owner, files in a fixed order, every time stamp
# SOURCE_DATE_EPOCH (set by packaging/cpack-config.cmake), so the same commit gives the same bytes.

find_program(DPKG_DEB dpkg-deb REQUIRED)
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set (packaging/cpack-config.cmake sets it)")
endif()

function(velkaran_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${status}")
  endif()
endfunction()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  velkaran_run("${DPKG_DEB}" --raw-extract "${deb}" "${tree}")
  velkaran_run(find "${tree}" -exec touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} {} +)
  velkaran_run("${DPKG_DEB}" --root-owner-group -Zxz -z6 --build "${tree}" "${deb}")
  file(REMOVE_RECURSE "${tree}")
endforeach()
