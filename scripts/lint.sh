#!/usr/bin/env bash
# What CI checks beyond the build (where every warning is an error): the layout of every C++
# file in the repository against .clang-format, the names in the game's sources against
# .clang-tidy, and that the units of src/ depend on each other in no circle beyond those
# scripts/unit-cycles.txt lists. Prints each file, name or circle that breaks them and fails.
#
#   bash scripts/lint.sh
#
# To put a file's layout right: clang-format-14 -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh play clang-format-14 clang-tidy-14

python3 scripts/check-cycles.py

mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h')
clang-format-14 --dry-run --Werror "${files[@]}"

# clang-tidy reads the compiler's command lines: a configure is enough (it also writes the
# generated headers), in a directory of its own.
cmake -S . -B build-lint -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# clang-tidy counts the warnings it hides (outside the sources) on stderr: only its findings are shown.
git ls-files 'src/*.cpp' | xargs -P"$(nproc)" -n4 clang-tidy-14 -p build-lint --quiet 2> >(grep -v '^[0-9]* warnings\? generated\.$' >&2)
echo "lint: layout, names and units as the project writes them"
