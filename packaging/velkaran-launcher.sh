#!/bin/sh
# Starts Velkaran for the current user.
#
# The game reads res/font.png from its working directory and writes savegame.sav there, so
# every player gets a private working directory, ${XDG_DATA_HOME:-$HOME/.local/share}/velkaran
# (created with mode 700). Its res is a symbolic link to the installed tile sheet directory,
# put back whenever it is missing or points anywhere else (after a move of the installation,
# say). A res that is a real directory or file is the player's own and is left alone: the
# game then uses the tile sheet found there.
#
# The game itself replaces this script (exec), so its exit status is the command's.
# Installation paths are filled in when the game is installed.
set -eu

game=@VELKARAN_LAUNCH_GAME@
tiles=@VELKARAN_LAUNCH_TILES@

fail() {
  printf 'velkaran: %s\n' "$*" >&2
  exit 1
}

# The XDG base directory rules ignore a relative XDG_DATA_HOME.
case "${XDG_DATA_HOME:-}" in
  /*) data_home=$XDG_DATA_HOME ;;
  *)
    [ -n "${HOME:-}" ] || fail "neither HOME nor XDG_DATA_HOME is set"
    data_home=$HOME/.local/share
    ;;
esac
workdir=$data_home/velkaran

mkdir -p -m 700 -- "$workdir" || fail "cannot create $workdir"

if [ -L "$workdir/res" ]; then
  if [ "$(readlink -- "$workdir/res")" != "$tiles" ]; then
    # -n replaces the link itself instead of creating a link inside the directory it names.
    ln -sfn -- "$tiles" "$workdir/res" || fail "cannot update $workdir/res"
  fi
elif [ ! -e "$workdir/res" ]; then
  # Another start of the game may have made it meanwhile.
  ln -s -- "$tiles" "$workdir/res" 2>/dev/null || [ -L "$workdir/res" ] || fail "cannot create $workdir/res"
fi

# A recording named with --replay or --verify is looked for where the player typed the command
# first (the game is about to leave that directory), then among the game's own files, so both
# `velkaran --verify my.rec` and `velkaran --verify recordings/velkaran-....rec` work. A folder
# named with --data-dir or --server-dir, which the game may create, is always where it was typed.
caller=$(pwd)
resolve() {
  case $1 in
    /*) printf '%s' "$1" ;;
    *) if [ -e "$1" ]; then printf '%s/%s' "$caller" "$1"; else printf '%s' "$1"; fi ;;
  esac
}
resolve_folder() {
  case $1 in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$caller" "$1" ;;
  esac
}
names=
for arg do
  shift
  if [ -n "$names" ]; then
    arg=$($names "$arg")
    names=
  else
    case $arg in
      --replay | --verify) names=resolve ;;
      --replay=* | --verify=*) arg="${arg%%=*}=$(resolve "${arg#*=}")" ;;
      --data-dir | --server-dir) names=resolve_folder ;;
      --data-dir=?* | --server-dir=?*) arg="${arg%%=*}=$(resolve_folder "${arg#*=}")" ;;
    esac
  fi
  set -- "$@" "$arg"
done

cd -- "$workdir" || fail "cannot enter $workdir"
exec "$game" "$@"
