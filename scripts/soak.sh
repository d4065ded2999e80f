#!/usr/bin/env bash
# Builds the soak player and plays a few seeds of it: whole games through every screen, with
# the game's invariants checked after each event, save/load round trips along the way, and
# every game's recording replayed and compared when the game ends.
#
#   bash scripts/soak.sh [events per seed, default 200000] [--sanitize] [--plain]
#
# It builds with the dev preset in build/ (as scripts/test.sh does); --sanitize builds with the
# asan preset in build-asan/, with AddressSanitizer and UndefinedBehaviorSanitizer (as
# scripts/sanitize.sh does), and stops at the first report. --plain plays only keys a terminal
# can type, with chosen game seeds. SEEDS (default "1 2 3 4"), SAVE_EVERY (turns between save
# checks, default 300) and KEEP_RECORDINGS (a folder for the verified recordings, which are
# otherwise deleted) can be set in the environment.
# Every seed is played; the exit status is non-zero if any of them failed.
set -euo pipefail
cd "$(dirname "$0")/.."

events=200000
sanitize=0
extra=()
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    --plain) extra+=(--plain) ;;
    '' | *[!0-9]*)
      echo "usage: bash scripts/soak.sh [events per seed] [--sanitize] [--plain]" >&2
      exit 2
      ;;
    *) events=$arg ;;
  esac
done
seeds=${SEEDS:-1 2 3 4}
save_every=${SAVE_EVERY:-300}
if [[ -n ${KEEP_RECORDINGS:-} ]]; then
  extra+=(--keep-recordings "$KEEP_RECORDINGS")
fi

bash scripts/install-deps.sh test
if [[ $sanitize == 1 ]]; then
  preset=asan build=build-asan
  export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
else
  preset=dev build=build
fi
cmake --preset "$preset" >/dev/null
cmake --build "$build" --target velkaran_soak -j"$(nproc)"

failed=()
for seed in $seeds; do
  if ! "$build"/tests/soak/velkaran_soak --seed "$seed" --events "$events" --save-every "$save_every" ${extra[@]+"${extra[@]}"}; then
    failed+=("$seed")
  fi
done
if ((${#failed[@]})); then
  echo "soak failed for seed(s): ${failed[*]}" >&2
  exit 1
fi
