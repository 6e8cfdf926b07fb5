#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
#
#   fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]
#
# SECONDS_PER_TARGET defaults to 60 (a longer run by hand: fuzz/run.sh 1800). Without targets
# every target runs, one after the other. The build folder is build/fuzz (PICTARO_FUZZ_BUILD
# chooses another). Working corpora grow in its corpus/ folder and start from the committed
# seeds in fuzz/seeds/, seeds drawn by our own encoders, and the pictures in tests/fixtures.
# A crash, a hang (-timeout) or a memory blow-up (-rss_limit_mb) leaves its input in the
# build folder's crashes/ and makes the script exit non-zero: turn it into a fixture in
# tests/fixtures/hostile and a regression test in tests/hardening.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

build=${PICTARO_FUZZ_BUILD:-build/fuzz}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPICTARO_FUZZ=ON -DPICTARO_BUILD_SHELL=OFF -DPICTARO_WITH_UI=OFF -DPICTARO_BUILD_TESTS=OFF \
  -DPICTARO_BUILD_BENCH=OFF >/dev/null
if ! cmake --build "$build" -j "$(nproc)" --target pictaro_fuzzers pictaro_fuzz_seeds >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  exit 1
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_load_png fuzz_load_jpg fuzz_load_webp fuzz_load_bmp fuzz_load_gif fuzz_load_tiff
           fuzz_arguments fuzz_trace fuzz_assets)
fi

# Seeds: committed ones, our encoders' output, and every fixture picture of the right kind.
generated="$build/generated-seeds"
rm -rf "$generated"
"$build/fuzz/pictaro_fuzz_seeds" "$generated"
seed_folders() {
  local target=$1
  echo "fuzz/seeds/$target" "$generated/$target"
}
fixture_extensions() {
  case $1 in
    fuzz_load_png) echo png ;;
    fuzz_load_jpg) echo "jpg jpeg" ;;
    fuzz_load_webp) echo webp ;;
    fuzz_load_bmp) echo bmp ;;
    fuzz_load_gif) echo gif ;;
    fuzz_load_tiff) echo "tif tiff" ;;
  esac
}

mkdir -p "$build/crashes"
status=0
printf '%-16s %8s %12s %10s %s\n' target seconds execs corpus result
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  for folder in $(seed_folders "$target"); do
    [ -d "$folder" ] && cp -n "$folder"/* "$corpus"/ 2>/dev/null || true
  done
  for ext in $(fixture_extensions "$target"); do
    # Small fixture pictures only: the decoder targets run with a bounded input length.
    find tests/fixtures -type f -iname "*.$ext" -size -64k -exec cp -n {} "$corpus"/ \; 2>/dev/null || true
  done
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  log="$build/$target.log"
  set +e
  "$build/fuzz/$target" "$corpus" "${dict[@]}" -max_total_time="$seconds" -max_len=65536 \
    -timeout=60 -rss_limit_mb=2560 -artifact_prefix="$build/crashes/$target-" \
    -print_final_stats=1 >"$log" 2>&1
  code=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  result=ok
  if [ $code -ne 0 ]; then
    result="FAILED (see $log)"
    status=1
  fi
  printf '%-16s %8s %12s %10s %s\n' "$target" "$seconds" "${execs:-?}" "$(ls "$corpus" | wc -l)" "$result"
done
exit $status
