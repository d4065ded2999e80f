# Cross-building for Debian's arm64 (scripts/cross-check.sh): crossbuild-essential-arm64's
# compilers, and the game's libraries installed as :arm64 packages beside the host's (multiarch).
#
#   cmake -S . -B build-cross-arm64 --toolchain cmake/toolchain-arm64.cmake -DBUILD_TESTING=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Debian's wrapper reads only the arm64 .pc files (and the architecture-independent ones).
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config)
