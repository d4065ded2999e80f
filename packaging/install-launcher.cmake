# Run by `cmake --install` (from the install(CODE) in cmake/install.cmake): writes the launcher
# from velkaran-launcher.sh with the paths of this installation and installs it as
# <prefix>/games/velkaran. CMAKE_INSTALL_PREFIX is the prefix of this install, --prefix
# included; DESTDIR, a staging directory, is added by file(INSTALL) and never written into
# the script.

function(velkaran_installed_path out relative)
  cmake_path(ABSOLUTE_PATH relative BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE OUTPUT_VARIABLE path)
  # A trailing slash would make the launcher's comparison with the link's target fail.
  string(REGEX REPLACE "(.)/+$" "\\1" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# One shell word in single quotes, whatever characters the path holds.
function(velkaran_shell_quote out text)
  string(REPLACE "'" "'\\''" text "${text}")
  set(${out} "'${text}'" PARENT_SCOPE)
endfunction()

velkaran_installed_path(game_dir "${VELKARAN_INSTALL_GAME_DIR}")
velkaran_installed_path(data_dir "${VELKARAN_INSTALL_DATA_DIR}")
velkaran_installed_path(games_dir "${VELKARAN_INSTALL_GAMESDIR}")
velkaran_shell_quote(VELKARAN_LAUNCH_GAME "${game_dir}/velkaran")
velkaran_shell_quote(VELKARAN_LAUNCH_TILES "${data_dir}/res")

# Installs into different prefixes may run at the same time from one build directory (the
# tests do): each prefix gets its own staging file.
string(SHA1 staging_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(staging "${VELKARAN_LAUNCHER_STAGING}/${staging_key}/velkaran")
configure_file("${VELKARAN_LAUNCHER_TEMPLATE}" "${staging}" @ONLY)

file(INSTALL "${staging}" DESTINATION "${games_dir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
