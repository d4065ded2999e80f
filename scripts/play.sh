#!/usr/bin/env bash
# Installs what is missing (scripts/install-deps.sh play: Debian packages, so root or sudo is
# needed the first time), builds the game with the play preset in build-play/ and starts it
# there: build-play/ holds res/font.png, and the save savegame.sav and settings.json land in it.
# Arguments go to the game (e.g. --fullscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh play
cmake --preset play >/dev/null
cmake --build --preset play -j"$(nproc)"
cd build-play
exec ./velkaran "$@"
