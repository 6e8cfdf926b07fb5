#!/usr/bin/env bash
# Folds the working corpora that fuzz/run.sh grew (build/fuzz/corpus/TARGET) into the committed
# ones (fuzz/corpus/TARGET), minimised: libFuzzer's merge keeps only inputs that add coverage,
# none longer than PICTARO_CORPUS_MAX_LEN bytes (default 16384), so the committed corpora stay
# small. Run it after a campaign (nice -n 19 fuzz/run.sh 1200), then commit fuzz/corpus.
#
#   fuzz/keep_corpus.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PICTARO_FUZZ_BUILD:-build/fuzz}
max_len=${PICTARO_CORPUS_MAX_LEN:-16384}
# The whole committed corpus stays under this many KiB.
total_cap_kib=${PICTARO_CORPUS_CAP_KIB:-4096}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_load_png fuzz_load_jpg fuzz_load_webp fuzz_load_bmp fuzz_load_gif fuzz_load_tiff
           fuzz_load_heic fuzz_load_avif fuzz_load_jxl fuzz_arguments fuzz_trace fuzz_assets)
fi

for target in "${targets[@]}"; do
  binary="$build/fuzz/$target"
  if [ ! -x "$binary" ]; then
    echo "$target: not built (run fuzz/run.sh first)" >&2
    exit 1
  fi
  merged=$(mktemp -d)
  sources=()
  for folder in "fuzz/corpus/$target" "$build/corpus/$target"; do
    [ -d "$folder" ] && sources+=("$folder")
  done
  if [ ${#sources[@]} -eq 0 ]; then
    echo "$target: no corpus to keep" >&2
    rm -rf "$merged"
    continue
  fi
  "$binary" -merge=1 -max_len="$max_len" -timeout=600 -rss_limit_mb=2560 "$merged" "${sources[@]}" \
    >"$build/$target.merge.log" 2>&1
  # Inputs past the length limit were read truncated; keep none longer than that.
  find "$merged" -type f -size +"${max_len}"c -delete
  rm -rf "fuzz/corpus/$target"
  mkdir -p fuzz/corpus
  mv "$merged" "fuzz/corpus/$target"
  chmod 755 "fuzz/corpus/$target"
  printf '%-16s %6s inputs %8s\n' "$target" "$(ls "fuzz/corpus/$target" | wc -l)" \
    "$(du -sh --apparent-size "fuzz/corpus/$target" | cut -f1)"
done

total=$(du -sk --apparent-size fuzz/corpus | cut -f1)
echo "fuzz/corpus: ${total} KiB"
if [ "$total" -gt "$total_cap_kib" ]; then
  echo "fuzz/corpus is over ${total_cap_kib} KiB: lower PICTARO_CORPUS_MAX_LEN and run again" >&2
  exit 1
fi
