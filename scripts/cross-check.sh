#!/usr/bin/env bash
# Proves that the game is the same game on other architectures: builds the game and
# velkaran_catalogue (no tests) for Debian's i386, run natively, and arm64, run under qemu-user,
# and on each checks that
#   - every recording in tests/recordings replays exactly (velkaran --verify), and
#   - the seed catalogue and what the player sees on its floors equal the golden files
#     (tests/unit/rules/golden/procgen_seeds.txt and catalogue_views.txt).
#
#   bash scripts/cross-check.sh [i386|arm64]...     (both when none is named)
#
# It installs what it needs with apt (as root, or through sudo): each architecture is added to
# dpkg (dpkg --add-architecture), then crossbuild-essential-ARCH, the game's libraries as :ARCH
# packages beside the host's, and qemu-user for arm64. The builds are in build-cross-ARCH/
# (Release, warnings are errors; their logs beside them); VELKARAN_JOBS sets the build's jobs
# (default: nproc). It runs on an amd64 machine (as Debian 12 is set up here and in CI).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
architectures=("$@")
[ ${#architectures[@]} -eq 0 ] && architectures=(i386 arm64)
jobs=${VELKARAN_JOBS:-$(nproc)}

for arch in "${architectures[@]}"; do
  case "$arch" in
    i386 | arm64) ;;
    *) echo "cross-check: unknown architecture '$arch' (i386 or arm64)" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  as_root=()
fi

# What one architecture needs: its compilers and the :ARCH libraries the game links
# (nlohmann-json3-dev is headers only, the host's serves every architecture).
packages_for() {
  local arch=$1
  echo "crossbuild-essential-$arch"
  for library in libtcod-dev libsdl2-dev liblzma-dev libicu-dev libncurses-dev; do echo "$library:$arch"; done
  [ "$arch" = arm64 ] && echo qemu-user
  return 0
}

install_for() {
  local arch=$1
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    if [ "$(id -u)" -ne 0 ] && [ ${#as_root[@]} -eq 0 ]; then
      echo "cross-check: the $arch architecture must be added to dpkg, which needs root. As root, run:" >&2
      echo "    dpkg --add-architecture $arch && apt-get update" >&2
      return 1
    fi
    echo "cross-check: adding the $arch architecture to dpkg"
    "${as_root[@]}" dpkg --add-architecture "$arch"
    "${as_root[@]}" apt-get update -q
  fi
  # shellcheck disable=SC2046
  bash scripts/install-deps.sh play $(packages_for "$arch")
}

# The command that runs a program built for ARCH on this machine: i386 runs as it is; qemu-user
# runs arm64, its loader and libraries being the :arm64 packages (multiarch, no -L needed).
runner_for() {
  case "$1" in
    i386) echo "" ;;
    arm64) echo "qemu-aarch64" ;;
  esac
}

build_for() {
  local arch=$1 dir=build-cross-$1
  mkdir -p "$dir"
  # Warnings are errors here too, but for GCC 12's -Wrestrict, which on 32-bit targets warns of
  # an overlap inside libstdc++'s own std::string operator+ that cannot happen (GCC bug 105329).
  cmake -S . -B "$dir" --toolchain "cmake/toolchain-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF -DVELKARAN_BENCHMARKS=OFF -DVELKARAN_WERROR=ON -DCMAKE_CXX_FLAGS=-Wno-error=restrict \
    >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log" >&2; return 1; }
  cmake --build "$dir" --target velkaran velkaran_catalogue -j"$jobs" >"$dir/build.log" 2>&1 ||
    { tail -n 60 "$dir/build.log" >&2; return 1; }
}

# Runs the checks on one architecture's build; prints a line for each and returns non-zero if
# any failed.
check_for() {
  local arch=$1 dir=$root/build-cross-$1 failed=0 runner scratch
  runner=$(runner_for "$arch")
  file -b "$dir/velkaran" 2>/dev/null | sed "s/^/cross-check: $arch: velkaran is /" || true
  shopt -s nullglob
  local recordings=("$root"/tests/recordings/*.rec)
  shopt -u nullglob
  if [ ${#recordings[@]} -eq 0 ]; then
    echo "cross-check: $arch: no recordings in tests/recordings" >&2
    return 1
  fi
  # --verify writes nothing, but it runs where nothing of the tree can be touched.
  scratch=$(mktemp -d)
  for recording in "${recordings[@]}"; do
    if (cd "$scratch" && $runner "$dir/velkaran" --verify "$recording") >"$scratch/out" 2>&1; then
      echo "cross-check: $arch: verified $(basename "$recording") ($(sed -n 's/^turns: //p' "$scratch/out" | head -n 1) turns)"
    else
      echo "cross-check: $arch: FAILED $(basename "$recording"):" >&2
      sed 's/^/    /' "$scratch/out" >&2
      failed=1
    fi
  done
  rm -rf "$scratch"
  local golden=$root/tests/unit/rules/golden
  local option file
  for option in "" --views; do
    file=$golden/procgen_seeds.txt
    [ -n "$option" ] && file=$golden/catalogue_views.txt
    # shellcheck disable=SC2086
    if $runner "$dir/tools/velkaran_catalogue" $option | diff -u "$file" - >"$dir/catalogue$option.diff"; then
      echo "cross-check: $arch: velkaran_catalogue${option:+ $option} equals $(basename "$file")"
    else
      echo "cross-check: $arch: FAILED velkaran_catalogue${option:+ $option} differs from $(basename "$file"):" >&2
      head -n 40 "$dir/catalogue$option.diff" >&2
      failed=1
    fi
  done
  return $failed
}

status=0
for arch in "${architectures[@]}"; do
  start=$SECONDS
  install_for "$arch"
  installed=$SECONDS
  build_for "$arch"
  built=$SECONDS
  check_for "$arch" || status=1
  echo "cross-check: $arch: install $((installed - start)) s, build $((built - installed)) s (-j$jobs)," \
    "checks $((SECONDS - built)) s"
done
[ $status -eq 0 ] && echo "cross-check: ${architectures[*]}: every recording and the seed catalogue agree"
exit $status
