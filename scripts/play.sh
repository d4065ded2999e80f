#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it. The game runs in build/, which holds
# res/font.png; its save file savegame.sav lands there too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELKARAN_BENCHMARKS=OFF
cmake --build build --target velkaran -j"$(nproc)"
cd build
exec ./velkaran
