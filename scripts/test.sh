#!/usr/bin/env bash
# Installs what is missing (scripts/install-deps.sh test: Debian packages, so root or sudo is
# needed the first time), builds everything with the dev preset in build/ and runs every test
# (unit, scenario, fuzz regression, end-to-end, install, soak and crash-during-save).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
cmake --preset dev
cmake --build --preset dev -j"$(nproc)"
status=0
ctest --preset dev -j"$(nproc)" || status=$?
# The soak and crash-during-save tests say what they covered; show it whether they, or any
# other test, passed or failed. A failure still fails the script.
grep -h '^velkaran_soak seed\|^velkaran_crash_save:' build/Testing/Temporary/LastTest.log || true
exit "$status"
