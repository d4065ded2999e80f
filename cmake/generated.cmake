# Sources made at configure time, in <build>/generated (VELKARAN_GENERATED_DIR):
#
#   version.hpp      VELKARAN_VERSION, the project() version, for --version and --help
#   window_icon.hpp  the packaged 32 and 64 px icons as PNG bytes, for the window's icon
#
# Both are rewritten only when their content changes, so a new configure rebuilds nothing.

configure_file("${CMAKE_CURRENT_LIST_DIR}/version.hpp.in" "${VELKARAN_GENERATED_DIR}/version.hpp" @ONLY)

# One C++ array initialiser from a file's bytes: "0x89,0x50,...".
function(velkaran_bytes_of out file)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes a line (CMake's regular expressions have no {16}).
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

set(_velkaran_icons "${CMAKE_CURRENT_LIST_DIR}/../packaging/icons")
cmake_path(NORMAL_PATH _velkaran_icons)
velkaran_bytes_of(VELKARAN_ICON_32_BYTES "${_velkaran_icons}/velkaran-32.png")
velkaran_bytes_of(VELKARAN_ICON_64_BYTES "${_velkaran_icons}/velkaran-64.png")
configure_file("${CMAKE_CURRENT_LIST_DIR}/window_icon.hpp.in" "${VELKARAN_GENERATED_DIR}/window_icon.hpp" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${_velkaran_icons}/velkaran-32.png" "${_velkaran_icons}/velkaran-64.png")
