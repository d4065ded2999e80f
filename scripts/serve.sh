#!/usr/bin/env bash
# Stands the game's server up on this machine, on loopback only, as the user running it: sshd
# with packaging/server's set-up (a forced command for each player's key) and the web terminal
# (shellinabox) serving the same velkaran-player. Everything lives in a scratch folder (host
# and player keys made here, the players' folders, the shared server folder, the daemons'
# logs); both daemons are stopped, and the folder removed, when this script ends.
#
#   bash scripts/serve.sh [--game FILE] [--players NAME,...|--player-count N] [--no-web]
#                         [--keep] [-- COMMAND...]
#
#   --game FILE         the game binary (default build/velkaran)
#   --players A,B       the players given a key each (default alice,bob)
#   --player-count N    players p1 ... pN instead
#   --no-web            sshd alone
#   --keep              leave the scratch folder behind
#   -- COMMAND...       run COMMAND with the set-up described in its environment (below), then
#                       stop; without one the script waits until it is interrupted
#
# COMMAND (and the file $VELKARAN_SERVE/serve.env, written once both daemons listen) see:
#   VELKARAN_SERVE       the scratch folder
#   VELKARAN_SSH_PORT    sshd's port on 127.0.0.1
#   VELKARAN_WEB_PORT    the web terminal's port on 127.0.0.1 (empty with --no-web)
#   VELKARAN_SSH_CONFIG  an ssh client configuration for it: `ssh -F "$VELKARAN_SSH_CONFIG"
#                        -i "$VELKARAN_SERVE/keys/NAME" -tt velkaran` plays as NAME
# Its first line on stdout is `ready: FILE` once both daemons listen.
# Needs Debian's openssh-server, openssh-client and shellinabox (scripts/install-deps.sh test).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

game=$root/build/velkaran
players=alice,bob
count=
web=1
keep=
while [ $# -gt 0 ]; do
  case $1 in
    --game) game=$(realpath "$2"); shift 2 ;;
    --players) players=$2; shift 2 ;;
    --player-count) count=$2; shift 2 ;;
    --no-web) web=; shift ;;
    --keep) keep=1; shift ;;
    --) shift; break ;;
    *) echo "serve.sh: unknown option $1 (see the comment at its top)" >&2; exit 2 ;;
  esac
done
[ -x "$game" ] || { echo "serve.sh: no game binary at $game (build it, or name it with --game)" >&2; exit 1; }
for tool in /usr/sbin/sshd ssh ssh-keygen ${web:+shellinaboxd}; do
  command -v "$tool" >/dev/null || { echo "serve.sh: $tool is missing (bash scripts/install-deps.sh test)" >&2; exit 1; }
done
if [ -n "$count" ]; then
  players=$(seq -f 'p%g' 1 "$count" | paste -sd,)
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velkaran-serve.XXXXXX")
daemons=()
stop() {
  local pid
  for pid in "${daemons[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${daemons[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  [ -n "$keep" ] && echo "serve.sh: the scratch folder is kept: $scratch" >&2 || rm -rf "$scratch"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

user=$(id -un)
mkdir -p "$scratch/keys" "$scratch/players" "$scratch/server" "$scratch/bin"
chmod 700 "$scratch"
# The wrapper as installed, with its configuration beside it.
install -m 755 "$root/packaging/server/velkaran-player" "$root/packaging/server/velkaran-guest-player" "$scratch/bin/"
# Guests: Debian's login, which checks a browser's player's password, needs root; on loopback,
# for tests, the page's player types a name.
printf 'game = %s\nplayers = %s\nserver = %s\nguests = yes\n' "$game" "$scratch/players" "$scratch/server" \
  >"$scratch/server.conf"

ssh-keygen -q -t ed25519 -N '' -C "velkaran-serve host" -f "$scratch/host_ed25519"
# The players' keys, each given its line by the shipped tool.
touch "$scratch/authorized_keys"
for name in ${players//,/ }; do
  ssh-keygen -q -t ed25519 -N '' -C "$name" -f "$scratch/keys/$name"
  VELKARAN_PLAYER_COMMAND="$scratch/bin/velkaran-player --config $scratch/server.conf" \
    "$root/packaging/server/velkaran-add-player" "$name" "$scratch/keys/$name.pub" "$scratch/authorized_keys" >/dev/null
done

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Runs `START PORT` on a free port, trying five (another program may take the one found first),
# and leaves the port in `started_port`; when none started, prints LOG and fails.
start_on_a_free_port() {
  local start=$1 log=$2 what=$3
  for _ in 1 2 3 4 5; do
    started_port=$(free_port)
    "$start" "$started_port" && return 0
  done
  echo "serve.sh: $what did not start; its log:" >&2
  cat "$log" >&2
  exit 1
}

# Listening on PORT at 127.0.0.1, within ten seconds, or the daemon PID gone.
wait_listening() {
  local port=$1 pid=$2 hex
  hex=$(printf '%04X' "$port")
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 1
    grep -q "0100007F:$hex 00000000:0000 0A" /proc/net/tcp && return 0
    sleep 0.1
  done
  return 1
}

# The shipped fragment, for the user running this, with the scratch folder's files. As root or
# not: sshd run by an ordinary user can log in only that user, without PAM, and the scratch
# folder is under /tmp, which StrictModes would refuse.
start_sshd() {
  local port=$1
  {
    printf 'Port %s\nListenAddress 127.0.0.1\nHostKey %s\nPidFile %s\n' "$port" "$scratch/host_ed25519" "$scratch/sshd.pid"
    printf 'UsePAM no\nStrictModes no\nPermitRootLogin prohibit-password\nAllowUsers %s\n' "$user"
    # Debian's own sshd_config names sftp: the forced command must win over it here too.
    printf 'LogLevel VERBOSE\nMaxStartups 2000\nMaxSessions 10\nSubsystem sftp /usr/lib/openssh/sftp-server\n'
    # The sanitizers' options of a sanitized build's tests (scripts/sanitize.sh) reach the game.
    printf 'AcceptEnv ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS\n'
    sed -e "s|^Match User velkaran|Match User $user|" \
      -e "s|AuthorizedKeysFile .*|AuthorizedKeysFile $scratch/authorized_keys|" \
      "$root/packaging/server/sshd_config.d/velkaran.conf"
  } >"$scratch/sshd_config"
  /usr/sbin/sshd -f "$scratch/sshd_config" -D -e 2>>"$scratch/sshd.log" &
  daemons+=($!)
  wait_listening "$port" $!
}

# Run by root, sshd chroots its unprivileged child into this empty folder, which Debian's ssh
# service makes at its start; it is made here where that service never ran.
[ "$(id -u)" -ne 0 ] || [ -d /run/sshd ] || install -d -m 755 /run/sshd
start_on_a_free_port start_sshd "$scratch/sshd.log" sshd
ssh_port=$started_port

printf '[127.0.0.1]:%s %s\n' "$ssh_port" "$(cut -d' ' -f1,2 "$scratch/host_ed25519.pub")" >"$scratch/known_hosts"
cat >"$scratch/ssh_config" <<CONFIG
Host velkaran
  HostName 127.0.0.1
  Port $ssh_port
  User $user
  UserKnownHostsFile $scratch/known_hosts
  StrictHostKeyChecking yes
  IdentitiesOnly yes
  BatchMode yes
  LogLevel ERROR
  SendEnv ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
CONFIG

web_port=
if [ -n "$web" ]; then
  # shellinaboxd as this user runs its service as this user; the browser's player is a guest.
  start_web() {
    local port=$1
    shellinaboxd --port "$port" --localhost-only --disable-ssl --no-beep --quiet \
      --css "$root/packaging/server/shellinabox-velkaran.css" \
      --service "/:$(id -u):$(id -g):$scratch:$scratch/bin/velkaran-guest-player --config $scratch/server.conf" \
      2>>"$scratch/shellinabox.log" &
    daemons+=($!)
    wait_listening "$port" $!
  }
  start_on_a_free_port start_web "$scratch/shellinabox.log" shellinaboxd
  web_port=$started_port
fi

export VELKARAN_SERVE=$scratch VELKARAN_SSH_PORT=$ssh_port VELKARAN_WEB_PORT=$web_port
export VELKARAN_SSH_CONFIG=$scratch/ssh_config
printf 'VELKARAN_SERVE=%s\nVELKARAN_SSH_PORT=%s\nVELKARAN_WEB_PORT=%s\nVELKARAN_SSH_CONFIG=%s\n' \
  "$scratch" "$ssh_port" "$web_port" "$scratch/ssh_config" >"$scratch/serve.env.part"
mv "$scratch/serve.env.part" "$scratch/serve.env"
echo "ready: $scratch/serve.env"

if [ $# -gt 0 ]; then
  "$@"
else
  echo "ssh:  ssh -F $scratch/ssh_config -i $scratch/keys/NAME -tt velkaran   (NAME: ${players:0:60})"
  [ -n "$web_port" ] && echo "web:  http://127.0.0.1:$web_port/"
  echo "Ctrl-C stops both."
  wait "${daemons[0]}"
fi
