#!/usr/bin/env bash
# The README's two set-up commands as a newcomer meets them on a fresh Debian 12: a minimal
# bookworm root made by debootstrap (from the mirror this machine's apt sources name), with the
# committed checkout copied in twice, once for root and once for an ordinary user without sudo:
#
#   1. root runs `bash scripts/play.sh --version`: it installs the play set itself, builds the
#      game without a single warning, and the game prints its version and exits (without an
#      argument it would look for a display or a terminal, and the build is what is checked);
#   2. the user runs `bash scripts/test.sh`: it must install nothing and stop, non-zero, with the
#      one line to run as root. That line runs as root with apt's package lists emptied, as on a
#      machine that never ran apt-get update;
#   3. the user runs `bash scripts/test.sh` again: every test passes, as that user;
#   4. the user runs `bash scripts/play.sh --version`, which must need nothing more.
#
# So a package missing from a set in scripts/install-deps.sh fails here, where a machine that
# has been used for a while would hide it. The log ends with the packages the root gained over
# debootstrap's own. Needs root (debootstrap, chroot, mounts); installs debootstrap if missing.
#
#   bash scripts/fresh-root.sh
#
# The root is made under ${TMPDIR:-/var/tmp} and removed at the end, whatever happens. Its /proc,
# /sys, /dev, /dev/pts and /dev/shm (Xvfb, ptys and tmux run inside) are mounted in a mount
# namespace of its own, so that they go with the namespace even if this script is killed.
set -euo pipefail
cd "$(dirname "$0")/.."
this_script=$(pwd)/scripts/fresh-root.sh
user=newcomer

# The first mirror apt's sources give for bookworm, in the order apt reads them: one-line
# sources.list files and deb822 .sources files alike.
bookworm_mirror() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*; do
    [ -f "$file" ] || continue
    case "$file" in
      *.list)
        awk '$1 == "deb" {
               i = 2
               if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
               if ($(i + 1) == "bookworm") { print $i; exit }
             }' "$file"
        ;;
      *.sources)
        awk 'BEGIN { RS = ""; FS = "\n" }
             {
               types = ""; uris = ""; suites = ""; enabled = "yes"
               for (n = 1; n <= NF; n++) {
                 if ($n ~ /^#/ || index($n, ":") == 0) continue
                 key = tolower(substr($n, 1, index($n, ":") - 1))
                 value = " " substr($n, index($n, ":") + 1) " "
                 if (key == "types") types = value
                 else if (key == "uris") uris = value
                 else if (key == "suites") suites = value
                 else if (key == "enabled") enabled = value
               }
               if (enabled ~ / no /) next
               if (types ~ /[ \t]deb[ \t]/ && suites ~ /[ \t]bookworm[ \t]/) { split(uris, u, " "); print u[1]; exit }
             }' "$file"
        ;;
    esac
  done | head -n 1
}

# Processes still running inside the root (a test's stray server): they would keep its mounts.
stop_processes_in() {
  local root=$1 proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -KILL "${proc#/proc/}" 2>/dev/null
  done
  return 0
}

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 "$@"
}
as_user() {
  chroot --userspec="$user:$user" "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="/home/$user" \
    USER="$user" LOGNAME="$user" LANG=C.UTF-8 "$@"
}

# Each step says how long the stage has taken so far.
export FRESH_ROOT_START=${FRESH_ROOT_START:-$(date +%s)}
step() {
  echo
  echo "== fresh root, $1 ($(($(date +%s) - FRESH_ROOT_START)) s so far)"
}

# Fails when a build printed a compiler or CMake warning.
no_warnings_in() {
  if grep -E ': warning:|CMake Warning' "$1"; then
    echo "fresh root: the build above printed warnings" >&2
    exit 1
  fi
}

# The README's commands, inside the root, with its file systems mounted.
run_inside() {
  root=$1 work=$2
  trap 'stop_processes_in "$root"; umount "$root/dev/ptmx" 2>/dev/null; umount -R "$root/proc" "$root/sys" "$root/dev" 2>/dev/null || true' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --bind /dev "$root/dev"
  # A devpts of the root's own, with the tty group's ptys a machine's usual one gives: sshd run
  # by an ordinary user then hands its sessions a pty (it cannot chown one to a group itself).
  mount -t devpts -o newinstance,gid=5,mode=620,ptmxmode=0666 devpts "$root/dev/pts"
  mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"

  step "1: as root, bash scripts/play.sh --version"
  in_root bash -c 'cd ~/velkaran && bash scripts/play.sh --version' </dev/null 2>&1 | tee "$work/play-root.log"
  no_warnings_in "$work/play-root.log"
  grep -qE '^velkaran [0-9]' "$work/play-root.log" || { echo "fresh root: the game printed no version" >&2; exit 1; }

  step "2: as $user (no sudo), bash scripts/test.sh must stop with the line to run as root"
  local status=0
  as_user bash -c 'cd ~/velkaran && bash scripts/test.sh' </dev/null >"$work/refused.log" 2>&1 || status=$?
  cat "$work/refused.log"
  [ "$status" -ne 0 ] || { echo "fresh root: test.sh passed for a user who could install nothing" >&2; exit 1; }
  local line
  line=$(sed -n 's/^    \(apt-get .*\)$/\1/p' "$work/refused.log")
  [ "$(wc -l <<<"$line")" -eq 1 ] && [ -n "$line" ] \
    || { echo "fresh root: test.sh printed no single apt-get line to run as root" >&2; exit 1; }
  # As on a machine whose package lists were never fetched.
  rm -rf "$root"/var/lib/apt/lists/*
  echo "# as root: $line"
  # A person answers apt's question: yes.
  in_root bash -c "$line" < <(yes)

  step "3: as $user, bash scripts/test.sh"
  as_user bash -c 'cd ~/velkaran && bash scripts/test.sh' </dev/null

  step "4: as $user, bash scripts/play.sh --version"
  as_user bash -c 'cd ~/velkaran && bash scripts/play.sh --version' </dev/null 2>&1 | tee "$work/play-user.log"
  no_warnings_in "$work/play-user.log"
  grep -qE '^velkaran [0-9]' "$work/play-user.log" || { echo "fresh root: the game printed no version" >&2; exit 1; }
}

if [ "${1:-}" = --inside ]; then
  run_inside "$2" "$3"
  exit 0
fi

[ "$(id -u)" -eq 0 ] || { echo "scripts/fresh-root.sh needs root (debootstrap, chroot and mounts)" >&2; exit 1; }
bash scripts/install-deps.sh fresh-root
mirror=$(bookworm_mirror)
[ -n "$mirror" ] || { echo "no bookworm mirror in /etc/apt/sources.list or /etc/apt/sources.list.d/" >&2; exit 1; }

work=$(mktemp -d -p "${TMPDIR:-/var/tmp}" velkaran-fresh-root.XXXXXX)
root=$work/root
# Nothing may stay mounted under the root when it is removed: /dev is bound in there.
cleanup() {
  stop_processes_in "$root"
  if findmnt -rno TARGET | grep -q "^$root/"; then
    findmnt -rno TARGET | grep "^$root/" | sort -r | xargs -r umount -l || true
  fi
  if findmnt -rno TARGET | grep -q "^$root/"; then
    echo "fresh root: $work still has mounts; left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
# A signal ends the script through its exit, and so through cleanup.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

step "0: debootstrap --variant=minbase bookworm from $mirror, on $(nproc) cores"
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  tail -n 40 "$work/debootstrap.log"
  echo "fresh root: debootstrap failed" >&2
  exit 1
fi
chroot "$root" dpkg-query -W -f='${Package}\n' | sort >"$work/base-packages"
chroot "$root" useradd --create-home --shell /bin/bash "$user"
git archive --format=tar --prefix=velkaran/ HEAD | tar -x -C "$root/root"
git archive --format=tar --prefix=velkaran/ HEAD | tar -x -C "$root/home/$user"
chroot "$root" chown -R "$user:$user" "/home/$user/velkaran"

unshare --mount --propagation private -- bash "$this_script" --inside "$root" "$work"

echo
echo "== fresh root: the packages installed over debootstrap's minbase"
chroot "$root" dpkg-query -W -f='${Package}\n' | sort | comm -13 "$work/base-packages" - | tr '\n' ' ' | fold -s -w 100
echo
echo "fresh root: the README's set-up commands passed, as root and as $user, in $(($(date +%s) - FRESH_ROOT_START)) s"
