#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (the asan preset, in
# build-asan/), runs the whole test suite there, then a longer soak. Any sanitizer report ends the
# run with a failure.
#
#   bash scripts/sanitize.sh [soak events, default 50000]
#
# Leak detection stays on for everything but the end-to-end tests: under Xvfb the system GL and
# D-Bus libraries the window loads leak on their own.
set -euo pipefail
cd "$(dirname "$0")/.."
events=${1:-50000}
build=build-asan  # the asan preset's binaryDir
jobs=$(nproc)

bash scripts/install-deps.sh test

cmake --preset asan
cmake --build --preset asan -j"$jobs"

# halt_on_error: the first report fails the process (UBSan is built with -fno-sanitize-recover).
asan_common=halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=$asan_common:detect_leaks=1

status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" --label-exclude e2e || status=$?
# What the soak and crash-during-save tests covered, shown whether anything failed or not.
grep -h '^velkaran_soak seed\|^velkaran_crash_save:' "$build"/Testing/Temporary/LastTest.log || true
[ "$status" -eq 0 ] || exit "$status"
# A sanitized start takes several times as long: 40 of the exit test's 200 exits in a row keep it
# well inside its time limit (the optimised build runs all 200 in scripts/test.sh).
VELKARAN_EXITS=40 ASAN_OPTIONS=$asan_common:detect_leaks=0 ctest --test-dir "$build" --output-on-failure --label-regex e2e

for seed in 11 12; do
  "$build"/tests/soak/velkaran_soak --seed "$seed" --events "$((events / 2))" --save-every 250
done
