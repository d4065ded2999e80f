# Installation the way Debian lays out a game, and the Debian package built from it.
#
#   <prefix>/games/velkaran                          the command players run (a launcher script)
#   <prefix>/libexec/velkaran/velkaran               the game itself
#   <prefix>/share/games/velkaran/res/font.png       the tile sheet
#   <prefix>/share/applications/velkaran.desktop     the menu entry
#   <prefix>/share/icons/hicolor/<N>x<N>/apps/velkaran.png
#   <prefix>/share/man/man6/velkaran.6               (gzip'd in the package)
#   <prefix>/share/metainfo/io.github.velkaran.velkaran.metainfo.xml
#   <prefix>/share/doc/velkaran/copyright            (and changelog.Debian.gz in the package)
#
# Everything belongs to the install component "velkaran":
#   cmake --install build --component velkaran [--prefix /usr]
# The package is built from the package preset (build type None, so that the flags of
# dpkg-buildflags in the environment are the only ones, prefix /usr, no tests):
#   cmake --preset package && cmake --build --preset package
#   cpack -G DEB            (run in the build directory; see scripts/package-check.sh)
# The .deb is reproducible: two builds of the same commit give the same bytes.
#
# The game reads res/font.png from its working directory and writes savegame.sav there, so the
# launcher gives each player a directory of their own (see packaging/velkaran-launcher.sh). The
# launcher is written at install time, from the prefix actually installed to, so that
# `cmake --install build --prefix /somewhere` gives a launcher that runs the game in /somewhere;
# DESTDIR is a staging area and is never baked in.

include(GNUInstallDirs)

set(VELKARAN_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}/../packaging")
cmake_path(NORMAL_PATH VELKARAN_PACKAGING_DIR)

set(VELKARAN_INSTALL_GAMESDIR "games" CACHE STRING
    "Where the velkaran command goes, relative to the prefix (Debian: /usr/games)")
set(VELKARAN_INSTALL_GAME_DIR "${CMAKE_INSTALL_LIBEXECDIR}/velkaran" CACHE STRING
    "Where the game binary goes, relative to the prefix")
set(VELKARAN_INSTALL_DATA_DIR "${CMAKE_INSTALL_DATADIR}/games/velkaran" CACHE STRING
    "Where the game's data (res/font.png) goes, relative to the prefix")

# Directories are created 755 whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS velkaran RUNTIME DESTINATION "${VELKARAN_INSTALL_GAME_DIR}" COMPONENT velkaran)
install(FILES "${CMAKE_SOURCE_DIR}/res/font.png" DESTINATION "${VELKARAN_INSTALL_DATA_DIR}/res"
        COMPONENT velkaran)
install(FILES "${VELKARAN_PACKAGING_DIR}/velkaran.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT velkaran)
# The manual page and the AppStream data carry the version of project().
configure_file("${VELKARAN_PACKAGING_DIR}/io.github.velkaran.velkaran.metainfo.xml.in"
               "${CMAKE_BINARY_DIR}/packaging/io.github.velkaran.velkaran.metainfo.xml" @ONLY)
configure_file("${VELKARAN_PACKAGING_DIR}/velkaran.6.in" "${CMAKE_BINARY_DIR}/packaging/velkaran.6" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/packaging/io.github.velkaran.velkaran.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT velkaran)
install(FILES "${CMAKE_BINARY_DIR}/packaging/velkaran.6" DESTINATION "${CMAKE_INSTALL_MANDIR}/man6"
        COMPONENT velkaran)
install(FILES "${VELKARAN_PACKAGING_DIR}/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
        COMPONENT velkaran)
foreach(size 16 32 48 64 128 256)
  install(FILES "${VELKARAN_PACKAGING_DIR}/icons/velkaran-${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
          RENAME velkaran.png COMPONENT velkaran)
endforeach()

# The launcher: packaging/install-launcher.cmake fills in the paths under the prefix in use.
install(CODE "
  set(VELKARAN_LAUNCHER_TEMPLATE [[${VELKARAN_PACKAGING_DIR}/velkaran-launcher.sh]])
  set(VELKARAN_LAUNCHER_STAGING [[${CMAKE_BINARY_DIR}/launcher]])
  set(VELKARAN_INSTALL_GAMESDIR [[${VELKARAN_INSTALL_GAMESDIR}]])
  set(VELKARAN_INSTALL_GAME_DIR [[${VELKARAN_INSTALL_GAME_DIR}]])
  set(VELKARAN_INSTALL_DATA_DIR [[${VELKARAN_INSTALL_DATA_DIR}]])
  include([[${VELKARAN_PACKAGING_DIR}/install-launcher.cmake]])
" COMPONENT velkaran)

# --- the Debian package -------------------------------------------------------------------

# The version is project()'s, the one `velkaran --version` prints. packaging/changelog, as in
# Debian, gives the package's revision and maintainer: its first line reads
# "velkaran (<version>-<revision>) ...", its first sign-off " -- Name <mail>  date". Its newest
# entry must be for this version, so that a new version cannot be packaged without one.
set(VELKARAN_VERSION "${PROJECT_VERSION}")
file(STRINGS "${VELKARAN_PACKAGING_DIR}/changelog" _velkaran_changelog_head LIMIT_COUNT 1)
if(NOT _velkaran_changelog_head MATCHES "^velkaran \\(([0-9][0-9A-Za-z.+~]*)-([0-9A-Za-z.+~]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: cannot read the version from '${_velkaran_changelog_head}'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VELKARAN_VERSION)
  message(FATAL_ERROR "packaging/changelog's newest entry is for ${CMAKE_MATCH_1}, project() says ${VELKARAN_VERSION}")
endif()
set(VELKARAN_DEBIAN_REVISION "${CMAKE_MATCH_2}")
file(STRINGS "${VELKARAN_PACKAGING_DIR}/changelog" _velkaran_signoff REGEX "^ -- " LIMIT_COUNT 1)
if(NOT _velkaran_signoff MATCHES "^ -- (.+ <[^>]+>)  ")
  message(FATAL_ERROR "packaging/changelog: cannot read the maintainer from '${_velkaran_signoff}'")
endif()
set(VELKARAN_MAINTAINER "${CMAKE_MATCH_1}")
# The changelog's sign-off is a placeholder until the project has a real address: velkaran.example
# is a reserved example domain. Say so whenever a package is configured with it.
if(VELKARAN_MAINTAINER MATCHES "\\.example>$")
  message(STATUS "packaging/changelog: the maintainer ${VELKARAN_MAINTAINER} is a placeholder address")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkaran)
set(CPACK_PACKAGE_VENDOR "Velkaran developers")
set(CPACK_PACKAGE_VERSION "${VELKARAN_VERSION}")
set(CPACK_PACKAGE_CONTACT "${VELKARAN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn-based dungeon game drawn in character cells")
# One paragraph, wrapped here: CPack puts each line into the control file as it is.
set(CPACK_PACKAGE_DESCRIPTION
    "A single-player, turn-based dungeon game in a window of 80 by 50 character\n\
cells. You are the @ sign: explore rooms and corridors, fight kobolds, imps\n\
and goblins, use potions and scrolls, wear weapons and armour, gain levels\n\
and go down the stairs to ever deeper floors. The game is saved when you quit\n\
and can be continued from the title menu.")
set(CPACK_STRIP_FILES ON)

# Install the one component into the staging directory under DESTDIR with the real prefix, so
# that the launcher written at install time names /usr paths and not the staging directory.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};velkaran;velkaran;/")
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${VELKARAN_DEBIAN_REVISION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELKARAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
find_program(VELKARAN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VELKARAN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev, name the run-time libraries of Debian 12 by hand.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), libsdl2-2.0-0 (>= 2.0.12), libtcod1 (>= 1.18.1), liblzma5 (>= 5.1.1alpha+20120614), libicu72 (>= 72.1~rc-1~), libncursesw6 (>= 6), libtinfo6 (>= 6)")
endif()

# Last touches in the staging directory, after the install and before the archive is made,
# as Debian's tools would do them: the manual page compressed, changelog.Debian.gz and the
# lintian overrides added, and the comment section stripped from the game binary.
set(CPACK_PRE_BUILD_SCRIPTS "${VELKARAN_PACKAGING_DIR}/cpack-finish.cmake")
set(CPACK_VELKARAN_CHANGELOG "${VELKARAN_PACKAGING_DIR}/changelog")
set(CPACK_VELKARAN_LINTIAN_OVERRIDES "${VELKARAN_PACKAGING_DIR}/lintian-overrides")
set(CPACK_VELKARAN_DATADIR "${CMAKE_INSTALL_DATADIR}")
set(CPACK_VELKARAN_GAME "${VELKARAN_INSTALL_GAME_DIR}/velkaran")
set(CPACK_VELKARAN_STRIP "${CMAKE_STRIP}")
set(CPACK_VELKARAN_MANDIR "${CMAKE_INSTALL_MANDIR}")
set(CPACK_VELKARAN_DOCDIR "${CMAKE_INSTALL_DOCDIR}")

# Reproducible packages: every time stamp in the .deb is SOURCE_DATE_EPOCH, taken (when the
# environment does not set it) from the last commit, or from the changelog's newest entry outside a
# git checkout, each time cpack runs. CPack writes data.tar.xz but always control.tar.gz; the
# package is then rebuilt from its own contents by dpkg-deb, with xz for both members, root as
# owner and fixed modification times.
# dpkg-buildflags maps the source directory out of the binaries (-ffile-prefix-map); a package
# build (type None) maps its build directory too, so that where it was built leaves no trace in
# the debugging data the build id is computed from.
if(CMAKE_BUILD_TYPE STREQUAL "None")
  foreach(target IN LISTS VELKARAN_LAYERS ITEMS velkaran)
    target_compile_options(${target} PRIVATE "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
  endforeach()
endif()
set(CPACK_PROJECT_CONFIG_FILE "${VELKARAN_PACKAGING_DIR}/cpack-config.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${VELKARAN_PACKAGING_DIR}/cpack-repack.cmake")
set(CPACK_VELKARAN_SOURCE_DIR "${CMAKE_SOURCE_DIR}")

include(CPack)

# The layout check, tests/install_layout_test.sh, is a test of tests/CMakeLists.txt.
