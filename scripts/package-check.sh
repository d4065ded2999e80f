#!/usr/bin/env bash
# Builds the Debian package from a Release build of its own and checks it: lintian must report
# no error, and the package must hold the files an installed game needs. Prints lintian's
# findings and the package's file list. Installs what is missing through scripts/install-deps.sh.
#
#   bash scripts/package-check.sh [BUILD_DIR]      (default: build-package in the source tree)
#
# The package ends up in BUILD_DIR as velkaran_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build_dir=${1:-$source_dir/build-package}

bash scripts/install-deps.sh lintian dpkg-dev file desktop-file-utils appstream gzip

# Debian's own hardening flags, as a Debian build of the package would use them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# Only the game is built: cpack installs it, and the tests and benchmarks are not shipped.
cmake -S "$source_dir" -B "$build_dir" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELKARAN_BENCHMARKS=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  "-DCMAKE_C_FLAGS=$cflags" \
  "-DCMAKE_CXX_FLAGS=$cxxflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
cmake --build "$build_dir" --target velkaran -j"$(nproc)"

rm -f "$build_dir"/velkaran_*.deb
(cd "$build_dir" && cpack -G DEB)
debs=("$build_dir"/velkaran_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one velkaran_*.deb in $build_dir" >&2; exit 1; }
deb=${debs[0]}

echo
echo "== $deb"
dpkg-deb --info "$deb"
echo
echo "== files"
dpkg-deb --contents "$deb"

echo
echo "== lintian"
# Errors fail the check; warnings and notes are shown for whoever wants to fix them.
lintian_status=0
lintian --display-info --fail-on error "$deb" || lintian_status=$?
if [ "$lintian_status" -ne 0 ]; then
  echo "lintian reported errors (status $lintian_status)" >&2
  exit 1
fi
echo "lintian: no errors"

# The package must carry what the installed game needs, in Debian's places.
listing=$(dpkg-deb --contents "$deb" | awk '{print $1, $NF}')
expect_entry() {
  local mode=$1 path=$2
  if ! grep -qxF -- "$mode ./$path" <<<"$listing"; then
    echo "the package lacks $path with mode $mode" >&2
    exit 1
  fi
}
expect_entry -rwxr-xr-x usr/games/velkaran
expect_entry -rwxr-xr-x usr/libexec/velkaran/velkaran
expect_entry -rw-r--r-- usr/share/games/velkaran/res/font.png
expect_entry -rw-r--r-- usr/share/applications/velkaran.desktop
expect_entry -rw-r--r-- usr/share/metainfo/io.github.velkaran.Velkaran.metainfo.xml
expect_entry -rw-r--r-- usr/share/man/man6/velkaran.6.gz
expect_entry -rw-r--r-- usr/share/doc/velkaran/copyright
expect_entry -rw-r--r-- usr/share/doc/velkaran/changelog.Debian.gz
for size in 16 32 48 64 128 256; do
  expect_entry -rw-r--r-- "usr/share/icons/hicolor/${size}x${size}/apps/velkaran.png"
done

# The launcher inside must run the game from /usr, whatever the build directory was.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
grep -qxF "game='/usr/libexec/velkaran/velkaran'" "$unpacked/usr/games/velkaran" \
  || { echo "the packaged launcher does not name /usr/libexec/velkaran/velkaran" >&2; exit 1; }
grep -qxF "tiles='/usr/share/games/velkaran/res'" "$unpacked/usr/games/velkaran" \
  || { echo "the packaged launcher does not name /usr/share/games/velkaran/res" >&2; exit 1; }
file "$unpacked/usr/libexec/velkaran/velkaran" | grep -q ", stripped" \
  || { echo "the packaged game binary is not stripped" >&2; exit 1; }
depends=$(dpkg-deb --field "$deb" Depends)
depended=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for library in libc6 libstdc++6 libsdl2-2.0-0 libtcod1 liblzma5; do
  grep -qxF -- "$library" <<<"$depended" || { echo "Depends lacks $library: $depends" >&2; exit 1; }
done

echo
echo "package check passed: $deb"
