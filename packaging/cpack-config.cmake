# CPack reads this (CPACK_PROJECT_CONFIG_FILE, set in cmake/install.cmake) each time it runs,
# before it makes the package: SOURCE_DATE_EPOCH, unless the environment sets it, becomes the time
# of the last commit, or outside a git checkout the date of packaging/changelog's newest entry.
# CPack's Debian generator and dpkg-deb (packaging/cpack-repack.cmake) stamp every file with it.

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(_velkaran_epoch "")
  find_program(_velkaran_git git)
  if(_velkaran_git)
    execute_process(COMMAND "${_velkaran_git}" -C "${CPACK_VELKARAN_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE _velkaran_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT _velkaran_epoch MATCHES "^[0-9]+$")
    find_program(_velkaran_parsechangelog dpkg-parsechangelog REQUIRED)
    execute_process(COMMAND "${_velkaran_parsechangelog}" -l "${CPACK_VELKARAN_CHANGELOG}" -S Timestamp
                    OUTPUT_VARIABLE _velkaran_epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT _velkaran_epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no SOURCE_DATE_EPOCH: neither git nor packaging/changelog gave a time")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${_velkaran_epoch}")
endif()
