#!/usr/bin/env bash
# Builds the Debian package the way Debian would (the package preset: build type None with the
# flags of dpkg-buildflags, prefix /usr, no tests) and checks it:
#   - reproducible: the package is built a second time, from scratch in another directory, and
#     the two .deb files must be byte for byte the same;
#   - both members xz-compressed;
#   - lintian reports nothing at all, pedantic tags included;
#   - `appstreamcli validate --pedantic` reports nothing on the packaged AppStream file;
#   - the package holds the files an installed game needs, in Debian's places.
# Prints the package's fields and file list. Installs what is missing (scripts/install-deps.sh
# package: Debian packages, so root or sudo is needed the first time).
#
#   bash scripts/package-check.sh [BUILD_DIR]      (default: build-package in the source tree)
#
# The package ends up in BUILD_DIR as velkaran_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build_dir=${1:-$source_dir/build-package}

bash scripts/install-deps.sh package

# Debian's own flags, hardening included, as a Debian build of the package would use them; the
# package preset takes CFLAGS, CXXFLAGS, CPPFLAGS and LDFLAGS from the environment.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"

# Builds the game in $1 with the package preset and makes the .deb there; prints its path.
build_package() {
  local dir=$1
  cmake --preset package -B "$dir" >/dev/null
  cmake --build "$dir" --target velkaran -j"$(nproc)" >&2
  rm -f "$dir"/velkaran_*.deb
  (cd "$dir" && cpack -G DEB) >&2
  local debs=("$dir"/velkaran_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one velkaran_*.deb in $dir" >&2; exit 1; }
  echo "${debs[0]}"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

deb=$(build_package "$build_dir")
echo "== building again from scratch, to compare"
again=$(build_package "$scratch/again")
if ! cmp "$deb" "$again"; then
  echo "the package is not reproducible: a second build differs from $deb" >&2
  echo "(keeping it as $deb.again; diffoscope shows where they differ)" >&2
  cp "$again" "$deb.again"
  exit 1
fi
echo "reproducible: a second build gives the same $(stat -c %s "$deb") bytes"
members=$(ar t "$deb" | tr '\n' ' ')
[ "$members" = "debian-binary control.tar.xz data.tar.xz " ] \
  || { echo "the package's members are not debian-binary, control.tar.xz, data.tar.xz: $members" >&2; exit 1; }

echo
echo "== $deb"
dpkg-deb --info "$deb"
echo
echo "== files"
dpkg-deb --contents "$deb"

echo
echo "== lintian"
# Any tag fails the check, pedantic ones too; the package's own overrides are in
# packaging/lintian-overrides.
lintian_status=0
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" || lintian_status=$?
if [ "$lintian_status" -ne 0 ]; then
  echo "lintian reported tags (status $lintian_status)" >&2
  exit 1
fi
echo "lintian: no tags"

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
expect_entry -rw-r--r-- usr/share/metainfo/io.github.velkaran.velkaran.metainfo.xml
expect_entry -rw-r--r-- usr/share/man/man6/velkaran.6.gz
expect_entry -rw-r--r-- usr/share/doc/velkaran/copyright
expect_entry -rw-r--r-- usr/share/doc/velkaran/changelog.Debian.gz
for size in 16 32 48 64 128 256; do
  expect_entry -rw-r--r-- "usr/share/icons/hicolor/${size}x${size}/apps/velkaran.png"
done

# The launcher inside must run the game from /usr, whatever the build directory was.
unpacked=$scratch/unpacked
dpkg-deb --extract "$deb" "$unpacked"
grep -qxF "game='/usr/libexec/velkaran/velkaran'" "$unpacked/usr/games/velkaran" \
  || { echo "the packaged launcher does not name /usr/libexec/velkaran/velkaran" >&2; exit 1; }
grep -qxF "tiles='/usr/share/games/velkaran/res'" "$unpacked/usr/games/velkaran" \
  || { echo "the packaged launcher does not name /usr/share/games/velkaran/res" >&2; exit 1; }
file "$unpacked/usr/libexec/velkaran/velkaran" | grep -q ", stripped" \
  || { echo "the packaged game binary is not stripped" >&2; exit 1; }

# The AppStream data must pass appstreamcli's pedantic checks without a single remark. --no-net:
# the homepage and the screenshots' addresses are placeholders until the project has a web site.
metainfo=$unpacked/usr/share/metainfo/io.github.velkaran.velkaran.metainfo.xml
appstream_status=0
appstream_out=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || appstream_status=$?
if [ "$appstream_status" -ne 0 ] || grep -qE '^[EWIP]: ' <<<"$appstream_out"; then
  echo "$appstream_out" >&2
  echo "appstreamcli validate --pedantic reported issues (status $appstream_status)" >&2
  exit 1
fi
echo "appstreamcli validate --pedantic: no issues"

depends=$(dpkg-deb --field "$deb" Depends)
depended=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for library in libc6 libstdc++6 libsdl2-2.0-0 libtcod1 liblzma5; do
  grep -qxF -- "$library" <<<"$depended" || { echo "Depends lacks $library: $depends" >&2; exit 1; }
done

echo
echo "package check passed: $deb"
