#!/usr/bin/env bash
# Installs the Debian packages one purpose needs, and only those. Safe to run again: it asks apt
# only for what is missing, and does nothing when all is there.
#
#   bash scripts/install-deps.sh [play|test|package|fresh-root] [EXTRA_PACKAGE...]
#
#   play        what building and running the game needs (scripts/play.sh)
#   test        play's, and the unit, end-to-end and terminal test tools (scripts/test.sh, sanitize.sh)
#   package     play's, and the Debian packaging and checking tools (scripts/package-check.sh)
#   fresh-root  what makes a fresh Debian root to run the set-up in (scripts/fresh-root.sh)
#
# Without a set name the test set is meant (it holds the play set). Extra packages (the fuzzers'
# compiler, the benchmarks' libraries) are installed along with the set.
#
# Installing needs root: as root apt-get runs directly, otherwise through sudo where sudo exists.
# Without either the script installs nothing: it prints the one line to run as root (apt-get
# update first, for a machine whose package lists were never fetched) and exits with status 1.
set -euo pipefail

play=(
  cmake g++ make pkg-config
  libtcod-dev libsdl2-dev liblzma-dev libicu-dev libncurses-dev nlohmann-json3-dev
)
# The end-to-end tests drive the game under Xvfb with xdotool, read its window properties with
# xprop (x11-utils) and run a window manager (evilwm); one compiles a small preloaded X library
# with cc (gcc, libx11-dev); the terminal tests read the screen through pyte, and the keys'
# test types into the game inside tmux. The save tests check the files with xz; the install
# test validates the desktop entry, the AppStream file and the manual page (desktop-file-utils,
# appstream, man-db, groff-base) where those tools are there, and they are here so that it
# checks them all. infocmp and tic (ncurses-bin) and script (bsdutils) are essential. The server
# tests stand sshd and the web terminal up on loopback (openssh-server, openssh-client,
# shellinabox) and open it in headless Chromium, driven over DevTools (python3-websocket); the
# page's font has the box characters (fonts-dejavu-core).
test=(
  "${play[@]}"
  libgtest-dev libbenchmark-dev
  python3 xz-utils xvfb xdotool x11-utils evilwm gcc libx11-dev python3-pyte ncurses-term tmux
  desktop-file-utils appstream man-db groff-base
  openssh-server openssh-client shellinabox chromium python3-websocket fonts-dejavu-core
)
package=(
  "${play[@]}"
  dpkg-dev lintian file desktop-file-utils appstream gzip xz-utils man-db groff-base
)
# debootstrap checks what it fetches against Debian's archive keys.
fresh_root=(debootstrap debian-archive-keyring)

set_name=test
case "${1:-}" in
  play | test | package | fresh-root) set_name=$1; shift ;;
esac
declare -n chosen=${set_name//-/_}
packages=("${chosen[@]}" "$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

install_line="apt-get update && apt-get install --no-install-recommends ${missing[*]}"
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

# The tests run their own sshd and web terminal on loopback (scripts/serve.sh): installing the
# packages must not start the machine's own daemons, listening on every address, nor leave them
# to start at the next boot. A policy-rc.d that allows no start is put in place for the install
# (unless the machine has one), and the services of daemons installed here are disabled.
daemons=()
for package in "${missing[@]}"; do
  case $package in
    openssh-server) daemons+=(ssh) ;;
    shellinabox) daemons+=(shellinabox) ;;
  esac
done
policy=/usr/sbin/policy-rc.d
if [ ${#daemons[@]} -gt 0 ] && [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# scripts/install-deps.sh: no daemon starts while it installs\nexit 101\n' |
    "${as_root[@]}" tee "$policy" >/dev/null
  "${as_root[@]}" chmod 755 "$policy"
  trap '"${as_root[@]}" rm -f "$policy"' EXIT
fi

echo "Installing (${set_name}): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
for service in "${daemons[@]}"; do
  "${as_root[@]}" update-rc.d "$service" disable >/dev/null 2>&1 || true
done
