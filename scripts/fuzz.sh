#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 in build-fuzz/ and runs each of them for a while on
# a scratch copy of its seed corpus (fuzz/corpus/<name>), then prints how many inputs each one
# ran. Fails if any target finds a crash, a leak, undefined behaviour, a timeout or an
# out-of-memory; the input that did it is kept in build-fuzz/artifacts/ and printed in hex.
#
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET]      (default 60)
#
# Installs clang-14 and libclang-rt-14-dev with the game's own packages (scripts/install-deps.sh
# play). The fuzz build has no preset: it needs clang and the flags below, and no tests.
# FUZZ_JOBS=N runs N targets at a time (default 1). Set FUZZ_KEEP_CORPUS=DIR to keep the grown
# corpora in DIR/<name> instead of throwing them away.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
seconds=${1:-60}
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || { echo "usage: $0 [SECONDS_PER_TARGET]" >&2; exit 2; }
build_dir=$source_dir/build-fuzz
jobs=${FUZZ_JOBS:-1}

bash scripts/install-deps.sh play clang-14 libclang-rt-14-dev

# The whole library gets the sanitizers and the coverage instrumentation; only the targets
# link libFuzzer's main. Undefined behaviour aborts like any other crash.
sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
CC=clang-14 CXX=clang++-14 cmake -S "$source_dir" -B "$build_dir" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELKARAN_FUZZ=ON \
  -DVELKARAN_WERROR=ON \
  -DVELKARAN_BENCHMARKS=OFF \
  -DBUILD_TESTING=OFF \
  "-DCMAKE_C_FLAGS=$sanitize" \
  "-DCMAKE_CXX_FLAGS=$sanitize" >/dev/null
targets=(fuzz_load_game fuzz_decode_payload fuzz_wrap fuzz_replay)
cmake --build "$build_dir" --target "${targets[@]}" -j"$(nproc)"

# name, corpus directory, longest input, seconds one input may take.
# A recording's input is replayed through the whole game, so its inputs are kept to about a
# thousand lines.
declare -A corpus=([fuzz_load_game]=load_game [fuzz_decode_payload]=decode_payload [fuzz_wrap]=wrap
                   [fuzz_replay]=replay)
declare -A max_len=([fuzz_load_game]=65536 [fuzz_decode_payload]=262144 [fuzz_wrap]=4096 [fuzz_replay]=65536)
declare -A timeout=([fuzz_load_game]=30 [fuzz_decode_payload]=30 [fuzz_wrap]=10 [fuzz_replay]=30)

# The loader keeps any file within 192 MiB (src/rules/save_limits.hpp): no allocation may be larger,
# and the whole process (the fuzzer and the sanitizers' own baseline included, with a small
# quarantine so that freed memory does not count) may not grow past the bound above that base.
malloc_limit_mb=192
rss_limit_mb=320

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=$build_dir/artifacts
mkdir -p "$artifacts"

run_target() {
  local target=$1
  local dir=$work/${corpus[$target]}
  mkdir -p "$dir"
  rm -f "$artifacts/$target"-*
  cp -R "fuzz/corpus/${corpus[$target]}/." "$dir/"
  local status=0
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:quarantine_size_mb=16 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    nice -n 10 "$build_dir/fuzz/$target" "$dir" \
    -max_total_time="$seconds" -rss_limit_mb="$rss_limit_mb" -malloc_limit_mb="$malloc_limit_mb" -max_len="${max_len[$target]}" \
    -timeout="${timeout[$target]}" -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" >"$work/$target.log" 2>&1 || status=$?
  echo "$status" >"$work/$target.status"
  if [ -n "${FUZZ_KEEP_CORPUS:-}" ]; then
    mkdir -p "$FUZZ_KEEP_CORPUS/${corpus[$target]}"
    cp -R "$dir/." "$FUZZ_KEEP_CORPUS/${corpus[$target]}/"
  fi
}

echo "Fuzzing each target for ${seconds}s (artifacts go to $artifacts)"
running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-22s %14s  %s\n' target executions result
for target in "${targets[@]}"; do
  log=$work/$target.log
  status=$(cat "$work/$target.status" 2>/dev/null || echo "not run")
  units=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)
  if [ "$status" = 0 ] && [ -n "$units" ]; then
    result=ok
  else
    result="FAILED (exit $status)"
    failed=1
  fi
  printf '%-22s %14s  %s\n' "$target" "${units:-?}" "$result"
done

if [ "$failed" -ne 0 ]; then
  for target in "${targets[@]}"; do
    [ "$(cat "$work/$target.status" 2>/dev/null)" = 0 ] && continue
    echo
    echo "== $target: the end of its log"
    tail -n 60 "$work/$target.log"
    for artifact in "$artifacts/$target"-*; do
      [ -f "$artifact" ] || continue
      echo "-- $artifact ($(stat -c %s "$artifact") bytes), first 4 KiB in hex:"
      head -c 4096 "$artifact" | od -A x -t x1z | head -n 260
    done
  done
  echo
  echo "A target failed. Once it is fixed, keep the input in fuzz/regressions/<corpus name>/ (load_game, decode_payload, wrap or replay)." >&2
  exit 1
fi
