#!/usr/bin/env bash
# The installed layout and the launcher, without a display.
#
#   bash tests/install_layout_test.sh CMAKE_COMMAND BUILD_DIR
#
# 1. `cmake --install BUILD_DIR --prefix /usr --component velkaran` into a DESTDIR: exactly the
#    expected files with the expected modes; the launcher names /usr paths, not the staging
#    directory; the icons have their sizes; the desktop entry, the AppStream file and the manual
#    page pass their validators where those are installed (skipped, not failed, otherwise).
# 2. An install into a real prefix whose path holds a space and a quote, and its launcher run
#    with no display: the per-user directory, the res link, a user's own res left alone, the
#    XDG_DATA_HOME rules, and the game's exit status passed through.
set -euo pipefail

cmake_command=$1
build_dir=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
passes=0

ok() { passes=$((passes + 1)); echo "  ok: $*"; }
bad() { failures=$((failures + 1)); echo "  FAILED: $*"; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}

mode_of() { stat -c %A -- "$1"; }

# --- 1. the layout under /usr -------------------------------------------------------------
echo "layout of an install into DESTDIR with prefix /usr:"
stage=$scratch/stage
DESTDIR=$stage "$cmake_command" --install "$build_dir" --prefix /usr --component velkaran >"$scratch/install.log"
root=$stage/usr

expected_files=(
  "-rwxr-xr-x games/velkaran"
  "-rwxr-xr-x libexec/velkaran/velkaran"
  "-rw-r--r-- share/games/velkaran/res/font.png"
  "-rw-r--r-- share/applications/velkaran.desktop"
  "-rw-r--r-- share/metainfo/io.github.velkaran.velkaran.metainfo.xml"
  "-rw-r--r-- share/man/man6/velkaran.6"
  "-rw-r--r-- share/doc/velkaran/copyright"
)
for size in 16 32 48 64 128 256; do
  expected_files+=("-rw-r--r-- share/icons/hicolor/${size}x${size}/apps/velkaran.png")
done
actual=$(cd "$root" && find . ! -type d -printf '%M %P\n' | sort)
expected=$(printf '%s\n' "${expected_files[@]}" | sort)
if [ "$actual" = "$expected" ]; then
  ok "exactly the expected files, with the expected modes"
else
  bad "installed files differ from the expected ones:"
  diff <(echo "$expected") <(echo "$actual") | sed 's/^/    /' || true
fi
check "no directory outside /usr" test "$(ls -A "$stage")" = usr
odd_dirs=$(cd "$root" && find . -type d ! -perm 755)
check "every directory is 755${odd_dirs:+ (not: $odd_dirs)}" test -z "$odd_dirs"

check "the tile sheet is res/font.png" cmp -s "$source_dir/res/font.png" "$root/share/games/velkaran/res/font.png"
check "the game binary is an ELF executable" \
  sh -c 'head -c 4 "$1" | od -An -c | tr -d " \n" | grep -qx "177ELF"' sh "$root/libexec/velkaran/velkaran"

launcher=$root/games/velkaran
check "the launcher is a POSIX shell script" sh -c 'head -n 1 "$1" | grep -qx "#!/bin/sh"' sh "$launcher"
check "the launcher parses" sh -n "$launcher"
check "the launcher runs /usr/libexec/velkaran/velkaran" grep -qxF "game='/usr/libexec/velkaran/velkaran'" "$launcher"
check "the launcher links res to /usr/share/games/velkaran/res" \
  grep -qxF "tiles='/usr/share/games/velkaran/res'" "$launcher"
check "the launcher does not name the staging directory" sh -c '! grep -qF "$1" "$2"' sh "$stage" "$launcher"
check "no placeholder is left in the launcher" sh -c '! grep -q "@[A-Z_]*@" "$1"' sh "$launcher"

for size in 16 32 48 64 128 256; do
  icon=$root/share/icons/hicolor/${size}x${size}/apps/velkaran.png
  check "the ${size} px icon is a ${size}x${size} PNG" python3 - "$icon" "$size" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read(24)
size = int(sys.argv[2])
sys.exit(0 if data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
         and struct.unpack(">II", data[16:24]) == (size, size) else 1)
EOF
done

desktop=$root/share/applications/velkaran.desktop
check "the desktop entry runs velkaran with the velkaran icon" \
  sh -c 'grep -qx "Exec=velkaran" "$1" && grep -qx "Icon=velkaran" "$1"' sh "$desktop"
check "the desktop entry is in Game and RolePlaying" grep -qx "Categories=Game;RolePlaying;" "$desktop"
if command -v desktop-file-validate >/dev/null; then
  check "desktop-file-validate accepts the desktop entry" sh -c '[ -z "$(desktop-file-validate "$1")" ]' sh "$desktop"
else
  echo "  skipped: desktop-file-validate is not installed"
fi

metainfo=$root/share/metainfo/io.github.velkaran.velkaran.metainfo.xml
check "the AppStream file names its id and launches velkaran.desktop" python3 - "$metainfo" <<'EOF'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
launchable = root.find("launchable")
sys.exit(0 if root.findtext("id") == "io.github.velkaran.velkaran" and launchable is not None
         and launchable.get("type") == "desktop-id" and launchable.text == "velkaran.desktop" else 1)
EOF
if command -v appstreamcli >/dev/null; then
  check "appstreamcli validates the AppStream file" sh -c 'appstreamcli validate --no-net "$1" >/dev/null' sh "$metainfo"
else
  echo "  skipped: appstreamcli is not installed"
fi

manual=$root/share/man/man6/velkaran.6
check "the manual page covers the keys, files and exit status" \
  sh -c 'for s in NAME SYNOPSIS KEYS FILES "EXIT STATUS"; do grep -qx "\.SH \"*$s\"*" "$1" || exit 1; done' sh "$manual"
check "the manual page names the save file's place" grep -qF ".local/share/velkaran/savegame.sav" "$manual"
if command -v man >/dev/null && command -v groff >/dev/null; then
  check "man renders the manual page without warnings" sh -c \
    '[ -z "$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 >/dev/null)" ]' sh "$manual"
else
  echo "  skipped: man or groff is not installed"
fi

# --- 2. the launcher at work --------------------------------------------------------------
echo "the launcher of an install into a prefix with a space and a quote in its path:"
prefix="$scratch/games dir/it's here"
"$cmake_command" --install "$build_dir" --prefix "$prefix" --component velkaran >"$scratch/install2.log"
launcher=$prefix/games/velkaran
tiles=$prefix/share/games/velkaran/res
game=$prefix/libexec/velkaran/velkaran

# Runs the launcher (or, with --direct, the game itself in its working directory) with no
# display; sets status, out and err.
run() {
  local direct=no
  if [ "$1" = --direct ]; then direct=yes; shift; fi
  local home=$1
  shift
  set +e
  if [ "$direct" = yes ]; then
    (cd "$home/.local/share/velkaran" &&
      env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_DATA_HOME HOME="$home" "$game") \
      >"$scratch/out" 2>"$scratch/err"
  else
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_DATA_HOME HOME="$home" "$@" "$launcher" \
      >"$scratch/out" 2>"$scratch/err"
  fi
  status=$?
  set -e
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}

home=$scratch/home1
mkdir -p "$home"
run "$home"
workdir=$home/.local/share/velkaran
check "a first start makes ~/.local/share/velkaran" test -d "$workdir"
check "with mode 700" test "$(mode_of "$workdir")" = drwx------
check "its res links to the installed tile sheet directory" \
  sh -c '[ -L "$1" ] && [ "$(readlink -- "$1")" = "$2" ]' sh "$workdir/res" "$tiles"
check "the game found its tile sheet through the link (it said: ${err##*$'\n'})" \
  sh -c 'case "$1" in *"tile sheet"*) exit 1 ;; esac' sh "$err"
check "the game failed without a display, with a non-zero status ($status)" test "$status" -ne 0
launcher_status=$status
run --direct "$home"
check "the launcher's status is the game's own ($launcher_status, direct $status)" test "$launcher_status" -eq "$status"
check "nothing but res in the working directory" test "$(ls -A "$workdir")" = res

ln -sfn /nonexistent/res "$workdir/res"
run "$home"
check "a res link pointing elsewhere is pointed back" test "$(readlink -- "$workdir/res")" = "$tiles"

home=$scratch/home2
mkdir -p "$home/.local/share/velkaran/res"
chmod 750 "$home/.local/share/velkaran"
echo "mine" >"$home/.local/share/velkaran/res/notes.txt"
run "$home"
check "a real res directory is left alone" \
  sh -c '[ -d "$1" ] && [ ! -L "$1" ] && [ "$(ls -A "$1")" = notes.txt ]' sh "$home/.local/share/velkaran/res"
check "an existing working directory keeps its mode" test "$(mode_of "$home/.local/share/velkaran")" = drwxr-x---
check "the game then reports the missing res/font.png (status $status)" \
  sh -c '[ "$1" -ne 0 ] && case "$2" in *res/font.png*) true ;; *) false ;; esac' sh "$status" "$err"

home=$scratch/home3
mkdir -p "$home"
run "$home" XDG_DATA_HOME="$scratch/xdg data"
check "an absolute XDG_DATA_HOME holds the working directory" test -L "$scratch/xdg data/velkaran/res"
check "and nothing is made under HOME then" test ! -e "$home/.local"
run "$home" XDG_DATA_HOME=relative/data
check "a relative XDG_DATA_HOME is ignored" test -L "$home/.local/share/velkaran/res"

# A recording is looked for where the command was typed, then among the game's files.
mkdir -p "$scratch/caller"
echo "not a recording" >"$scratch/caller/mine.rec"
set +e
(cd "$scratch/caller" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME="$home" "$launcher" \
  --verify recordings/none.rec) >"$scratch/out" 2>"$scratch/err"
status=$?
(cd "$scratch/caller" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME="$home" "$launcher" \
  --verify=mine.rec) >"$scratch/out2" 2>"$scratch/err2"
status2=$?
set -e
check "a name not there is left for the game's own directory (status $status)" \
  sh -c '[ "$1" -eq 3 ] && grep -qF "cannot replay recordings/none.rec" "$2"' sh "$status" "$scratch/err"
check "a recording in the caller's directory is found there (status $status2)" \
  sh -c '[ "$1" -eq 3 ] && grep -qF "cannot replay $2/mine.rec" "$3"' sh "$status2" "$scratch/caller" "$scratch/err2"

# A data folder and a server folder are where the command was typed, made there when missing.
set +e
(cd "$scratch/caller" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME="$home" "$launcher" \
  --data-dir players/ann --scores) >"$scratch/out" 2>"$scratch/err"
status=$?
(cd "$scratch/caller" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME="$home" "$launcher" \
  --who --server-dir=no-server) >"$scratch/out2" 2>"$scratch/err2"
status2=$?
set -e
check "a relative --data-dir is made where the command was typed (status $status)" \
  sh -c '[ "$1" -eq 0 ] && [ -d "$2/players/ann" ]' sh "$status" "$scratch/caller"
check "a relative --server-dir is looked for there (status $status2)" \
  sh -c '[ "$1" -eq 1 ] && grep -qF "$2/no-server" "$3"' sh "$status2" "$scratch/caller" "$scratch/err2"

set +e
(cd "$scratch" && env -u HOME -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY "$launcher") >"$scratch/out" 2>"$scratch/err"
status=$?
set -e
check "without HOME or XDG_DATA_HOME the launcher stops with status 1" test "$status" -eq 1
check "and says why" grep -q "HOME" "$scratch/err"
check "and makes nothing" test ! -e "$scratch/.local" -a ! -e "$scratch/velkaran"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
