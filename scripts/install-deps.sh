#!/usr/bin/env bash
# Installs the Debian packages the game, its tests and its tools need. Safe to run again:
# it asks apt only for what is missing.
#
#   bash scripts/install-deps.sh [EXTRA_PACKAGE...]
#
# Extra packages (the fuzzers' compiler, the packaging tools) are installed along with the
# usual ones.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libtcod-dev libsdl2-dev liblzma-dev libicu-dev nlohmann-json3-dev libgtest-dev libbenchmark-dev libncurses-dev
  python3 xz-utils xvfb xdotool evilwm x11-apps x11-utils xauth libx11-6 python3-pyte ncurses-term
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
