#!/usr/bin/env bash
# Peak memory of the largest admitted pictures: one 60-megapixel picture (7500 x 8000, RGB)
# converted by the Release `pictaro` tool to every raster format and to SVG in colour and in
# black and white, each conversion its own process measured by /usr/bin/time -v.
#
# Usage: bench/memory.sh
#   PICTARO=path/to/pictaro   use this binary (default: build it in build/release)
#   MEMORY_OUT=folder         keep the picture and the table there (default: a temporary folder)
# Prints a table: case, wall seconds, peak resident MiB, output MiB, outcome.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${PICTARO:-}" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release -j "$(nproc)" --target pictaro >/dev/null
  PICTARO=build/release/src/cli/pictaro
fi
[ -x "$PICTARO" ] || { echo "no pictaro binary at $PICTARO" >&2; exit 2; }
command -v convert >/dev/null || { echo "ImageMagick's convert is needed to draw the picture" >&2; exit 2; }

work=${MEMORY_OUT:-$(mktemp -d)}
mkdir -p "$work"
source_file=$work/sixty-megapixels.png
if [ ! -f "$source_file" ]; then
  # Smooth colour with a few hard-edged shapes: every encoder has real work to do, and a trace
  # finds bands and outlines rather than millions of single-pixel specks.
  convert -size 7500x8000 gradient:'#1840b0-#f0c830' \
    -fill '#202020' -draw 'circle 3750,4000 3750,1600' \
    -fill '#f8f8f8' -draw 'rectangle 400,400 2600,2600' \
    -fill '#c02020' -draw 'polygon 5000,500 7200,500 6100,3000' \
    -depth 8 -type TrueColor "$source_file"
fi
# Every pixel different: waves of colour with a little noise on every sample. The lossless WebP
# encoder's memory grows with the matches it records, one per pixel here, where the picture
# above needs few.
noisy_file=$work/sixty-megapixels-noisy.png
if [ ! -f "$noisy_file" ]; then
  /usr/bin/python3 - "$noisy_file" <<'PY'
import sys
import numpy as np
from PIL import Image
height, width = 8000, 7500
y, x = np.mgrid[0:height, 0:width].astype(np.float32)
rng = np.random.default_rng(7)
channels = [128 + 60 * np.sin(x * 0.004 + phase) + 50 * np.cos(y * 0.003 - phase)
            + rng.integers(-12, 13, (height, width)) for phase in (0.0, 2.1, 4.2)]
rgb = np.clip(np.dstack(channels), 0, 255).astype(np.uint8)
Image.fromarray(rgb).save(sys.argv[1], compress_level=1)
PY
fi
echo "source: $(basename "$source_file") ($("$PICTARO" inspect "$source_file" | sed 's/,"previewDataUrl".*//'))"

# Peak bytes per source pixel each case should stay within.
declare -A goal=([png]=10 [jpeg]=6 [bmp]=6 [webp]=16 [webp-noisy]=16 [svg-color]=10 [svg-bw]=6)

run_case() {
  local name=$1; shift
  local out=$work/out-$name
  rm -rf "$out" && mkdir -p "$out"
  local report=$work/time-$name.txt outcome=ok
  if ! /usr/bin/time -v "$PICTARO" convert "${CASE_SOURCE:-$source_file}" -o "$out" "$@" >"$work/stdout-$name.txt" 2>"$report"; then
    outcome="failed: $(grep -v '^\s' "$report" | grep -v 'Command exited' | head -1)"
  fi
  local rss_kb wall bytes
  rss_kb=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$report")
  wall=$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$report")
  bytes=$(find "$out" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  printf '%-12s %10s %10d %10.2f %8.1f %6s  %s\n' "$name" "$wall" $((rss_kb / 1024)) \
    "$(awk -v b="$bytes" 'BEGIN {print b / 1048576}')" "$(awk -v k="$rss_kb" 'BEGIN {print k * 1024 / 60000000}')" \
    "${goal[$name]}" "$outcome"
  rm -rf "$out"
}

printf '%-12s %10s %10s %10s %8s %6s  %s\n' case wall peak_MiB out_MiB B/pixel goal outcome
run_case png --format png
run_case jpeg --format jpeg --quality 90
run_case webp --format webp
CASE_SOURCE=$noisy_file run_case webp-noisy --format webp
run_case bmp --format bmp
run_case svg-color --format svg --color-mode color --preset poster
run_case svg-bw --format svg --color-mode binary --preset bw
