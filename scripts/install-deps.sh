#!/usr/bin/env bash
# Installs the Debian packages one purpose needs, and only those. Safe to run again: it asks apt
# only for what is missing, and does nothing when all is there.
#
#   bash scripts/install-deps.sh [play|test|package] [EXTRA_PACKAGE...]
#
#   play     what building and running the game needs (scripts/play.sh)
#   test     play's, and the unit, end-to-end and terminal test tools (scripts/test.sh, sanitize.sh)
#   package  play's, and the Debian packaging and checking tools (scripts/package-check.sh)
#
# Without a set name the test set is meant (it holds the play set). Extra packages (the fuzzers'
# compiler, the benchmarks' libraries) are installed along with the set.
#
# Installing needs root: as root apt-get runs directly, otherwise through sudo where sudo exists.
# Without either the script installs nothing: it prints the one apt-get line to run as root and
# exits with status 1.
set -euo pipefail

play=(
  cmake g++ make pkg-config
  libtcod-dev libsdl2-dev liblzma-dev libicu-dev libncurses-dev nlohmann-json3-dev
)
# The end-to-end tests drive the game under Xvfb with xdotool, read its window properties with
# xprop (x11-utils) and run a window manager (evilwm); one compiles a small preloaded X library
# with cc (gcc, libx11-dev); the terminal tests read the screen through pyte.
test=(
  "${play[@]}"
  libgtest-dev libbenchmark-dev
  python3 xz-utils xvfb xdotool x11-utils evilwm gcc libx11-dev python3-pyte ncurses-term
)
package=(
  "${play[@]}"
  dpkg-dev lintian file desktop-file-utils appstream gzip xz-utils man-db groff-base
)

set_name=test
case "${1:-}" in
  play | test | package) set_name=$1; shift ;;
esac
declare -n chosen=$set_name
packages=("${chosen[@]}" "$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

install_line="apt-get install --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  {
    echo "Missing Debian packages for '$set_name': ${missing[*]}"
    echo "Installing them needs root, and sudo is not installed. As root, run:"
    echo
    echo "    $install_line"
    echo
    echo "then run this command again."
  } >&2
  exit 1
fi

echo "Installing (${set_name}): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
