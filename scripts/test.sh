#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (unit and end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
# The soak and crash-during-save tests say what they covered; show it even when they pass.
grep -h '^velkaran_soak seed\|^velkaran_crash_save:' build/Testing/Temporary/LastTest.log || true
