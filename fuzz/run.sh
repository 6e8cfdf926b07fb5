#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
#
#   fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]
#
# SECONDS_PER_TARGET defaults to 60 (a campaign by hand: nice -n 19 fuzz/run.sh 1200, then
# fuzz/keep_corpus.sh). Without targets every target runs; PICTARO_FUZZ_JOBS (default 1) of them
# at a time. The build folder is build/fuzz (PICTARO_FUZZ_BUILD chooses another). Working
# corpora grow in its corpus/ folder and start from the committed corpora in fuzz/corpus/ (grown
# by earlier campaigns and minimised), the committed seeds in fuzz/seeds/, seeds drawn by our own
# encoders, and the pictures in tests/fixtures.
# A crash, a hang (-timeout, PICTARO_FUZZ_TIMEOUT seconds, default 60) or a memory blow-up
# (-rss_limit_mb) leaves its input in the build folder's crashes/ and makes the script exit
# non-zero: turn it into a fixture in tests/fixtures/hostile and a regression test in
# tests/hardening. The timeout is wall-clock time: under nice on a busy machine raise it, and
# time a reported input alone (build/fuzz/fuzz/TARGET FILE) before calling it a hang.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=${PICTARO_FUZZ_JOBS:-1}
timeout=${PICTARO_FUZZ_TIMEOUT:-60}

build=${PICTARO_FUZZ_BUILD:-build/fuzz}
mkdir -p "$build"
# Line tables only (-g1): a crash report still names the function, file and line of every frame,
# and full debug information only added compile time (about a twentieth). A unity build (each
# library's sources joined into a few files) parses the standard library's headers once per batch.
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_UNITY_BUILD=ON \
  -DPICTARO_FUZZ=ON -DPICTARO_BUILD_SHELL=OFF -DPICTARO_WITH_UI=OFF -DPICTARO_BUILD_TESTS=OFF \
  -DPICTARO_BUILD_BENCH=OFF >/dev/null
if ! cmake --build "$build" -j "$(nproc)" --target pictaro_fuzzers pictaro_fuzz_seeds >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  exit 1
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_load_png fuzz_load_jpg fuzz_load_webp fuzz_load_bmp fuzz_load_gif fuzz_load_tiff
           fuzz_load_heic fuzz_load_avif fuzz_load_jxl fuzz_arguments fuzz_trace fuzz_assets)
fi

# Seeds: the grown corpora, committed ones, our encoders' output, and every fixture picture of
# the right kind.
generated="$build/generated-seeds"
rm -rf "$generated"
"$build/fuzz/pictaro_fuzz_seeds" "$generated"
seed_folders() {
  local target=$1
  echo "fuzz/corpus/$target" "fuzz/seeds/$target" "$generated/$target"
}
fixture_extensions() {
  case $1 in
    fuzz_load_png) echo png ;;
    fuzz_load_jpg) echo "jpg jpeg" ;;
    fuzz_load_webp) echo webp ;;
    fuzz_load_bmp) echo bmp ;;
    fuzz_load_gif) echo gif ;;
    fuzz_load_tiff) echo "tif tiff" ;;
    fuzz_load_heic) echo "heic heif" ;;
    fuzz_load_avif) echo avif ;;
    fuzz_load_jxl) echo jxl ;;
  esac
}

# Runs one target and leaves one line of results in its .result file.
run_target() {
  local target=$1
  local corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  for folder in $(seed_folders "$target"); do
    [ -d "$folder" ] && cp -n "$folder"/* "$corpus"/ 2>/dev/null || true
  done
  for ext in $(fixture_extensions "$target"); do
    # Small fixture pictures only: the decoder targets run with a bounded input length.
    find tests/fixtures -type f -iname "*.$ext" -size -64k -exec cp -n {} "$corpus"/ \; 2>/dev/null || true
  done
  local dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  local log="$build/$target.log"
  local code=0
  "$build/fuzz/$target" "$corpus" "${dict[@]}" -max_total_time="$seconds" -max_len=65536 \
    -timeout="$timeout" -rss_limit_mb=2560 -artifact_prefix="$build/crashes/$target-" \
    -print_final_stats=1 >"$log" 2>&1 || code=$?
  local execs cov ft result=ok
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # The last status line ("#N ... cov: C ft: F corp: ...") holds the coverage reached.
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  [ $code -ne 0 ] && result="FAILED (see $log)"
  printf '%-16s %8s %12s %8s %8s %8s %s\n' "$target" "$seconds" "${execs:-?}" "${cov:-?}" "${ft:-?}" \
    "$(ls "$corpus" | wc -l)" "$result" >"$build/$target.result"
  [ $code -eq 0 ]
}

# Leaks that belong to the third-party decoders themselves (see the file) are not our findings.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

mkdir -p "$build/crashes"
status=0
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  rm -f "$build/$target.result"
  run_target "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done

printf '%-16s %8s %12s %8s %8s %8s %s\n' target seconds execs cov ft corpus result
for target in "${targets[@]}"; do
  cat "$build/$target.result" 2>/dev/null || printf '%-16s did not report\n' "$target"
done
exit $status
