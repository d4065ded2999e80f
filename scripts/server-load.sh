#!/usr/bin/env bash
# The server under load, on this machine: scripts/serve.sh stands sshd up on loopback with a key
# for each of N players, and scripts/server_load.py plays them all at once through real ssh
# sessions (ptys of 80 x 24, the soak player's keys at about one a second each), measures, hangs
# them all up at once and checks every game (see its docstring). A benchmark, not a test: it
# takes a few minutes and much of the machine.
#
#   bash scripts/server-load.sh [N...] [-- OPTIONS FOR server_load.py]
#
# N defaults to 100 and 500, one run each; the results are printed and appended, as JSON lines,
# to build-bench/server-load.jsonl.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
counts=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  counts+=("$1")
  shift
done
[ "${1:-}" = -- ] && shift
[ ${#counts[@]} -gt 0 ] || counts=(100 500)

cmake --preset dev >/dev/null
cmake --build --preset dev -j6 --target velkaran velkaran_soak >/dev/null
mkdir -p "$root/build-bench"
# Each ssh client, sshd session and game holds a few descriptors.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
for count in "${counts[@]}"; do
  echo "== $count players"
  bash "$root/scripts/serve.sh" --game "$root/build/velkaran" --player-count "$count" --no-web -- \
    python3 "$root/scripts/server_load.py" --players "$count" --game "$root/build/velkaran" \
    --soak "$root/build/tests/soak/velkaran_soak" --watchers $((count / 10)) \
    --results "$root/build-bench/server-load.jsonl" "$@"
done
