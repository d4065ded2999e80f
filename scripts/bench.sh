#!/usr/bin/env bash
# The performance budget (not part of the tests): builds the bench preset (Release, in build-bench/), runs the
# budget benchmarks and the whole-process measurements in the real window under Xvfb, and prints
# one table. Results are kept in build-bench/budget/. Takes a quarter of an hour alone, half an hour on a
# busy machine.
set -euo pipefail
cd "$(dirname "$0")/.."
# The window measurements send keys through XTEST and watch frames through X DAMAGE.
bash scripts/install-deps.sh libxdamage1 libxtst6 evilwm time

cmake --preset bench
cmake --build --preset bench -j"$(nproc)" --target velkaran velkaran_bench velkaran_minimal_window velkaran_budget_saves velkaran_frame_cost

out=build-bench/budget
rm -rf "$out"
mkdir -p "$out/saves"
build-bench/bench/velkaran_bench --benchmark_filter='Budget|Terminal|MessageLog|Replay' \
  --benchmark_out="$out/bench.json" --benchmark_out_format=json
build-bench/bench/startup/velkaran_budget_saves "$out/saves"
python3 bench/startup/measure.py --game build-bench/velkaran \
  --minimal build-bench/bench/startup/velkaran_minimal_window --saves "$out/saves" --font res/font.png \
  --frame-cost build-bench/bench/startup/velkaran_frame_cost \
  --out "$out/process.json"
# The terminal's bytes for each move over whole played games (mean, median, p90, p99), read back
# through pyte, and the same games played at once at 80 x 24.
python3 scripts/terminal_bytes.py --game build-bench/velkaran --moves 1000 --short-rows 24 \
  --out "$out/terminal_bytes.json"
echo
python3 bench/startup/budget_table.py "$out/bench.json" "$out/process.json" "$out/terminal_bytes.json" |
  tee "$out/table.md"
