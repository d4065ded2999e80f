#!/usr/bin/env bash
# The performance budget (not part of the tests): builds a Release tree in build-bench/, runs the
# budget benchmarks and the whole-process measurements under Xvfb, and prints one table.
# Results are kept in build-bench/budget/.
set -euo pipefail
cd "$(dirname "$0")/.."
# The start-up measurement watches frames through the X DAMAGE extension.
bash scripts/install-deps.sh libxdamage1

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELKARAN_BENCHMARKS=ON
cmake --build build-bench -j"$(nproc)" --target velkaran velkaran_bench velkaran_minimal_window

out=build-bench/budget
mkdir -p "$out"
build-bench/bench/velkaran_bench --benchmark_filter=Budget \
  --benchmark_out="$out/bench.json" --benchmark_out_format=json
python3 bench/startup/measure.py --game build-bench/velkaran \
  --minimal build-bench/bench/startup/velkaran_minimal_window --font res/font.png --out "$out/process.json"
echo
python3 bench/startup/budget_table.py "$out/bench.json" "$out/process.json" | tee "$out/table.md"
