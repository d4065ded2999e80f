# Cross-building for Debian's i386 (scripts/cross-check.sh): crossbuild-essential-i386's
# compilers, and the game's libraries installed as :i386 packages beside the host's (multiarch).
#
#   cmake -S . -B build-cross-i386 --toolchain cmake/toolchain-i386.cmake -DBUILD_TESTING=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# Debian's wrapper reads only the i386 .pc files (and the architecture-independent ones).
set(PKG_CONFIG_EXECUTABLE i686-linux-gnu-pkg-config)
