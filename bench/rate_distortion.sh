#!/usr/bin/env bash
# Likeness per byte against the posterise-and-trace pipeline (k-means to K colours, potrace per
# colour layer, layers stacked largest-first), both tools swept over their settings, on flat art
# (icons drawn from SVG at 512 px, clipart) and photographs at 1024 px. Prints BD-PSNR, BD-rate,
# the defaults' point, likeness within 64/256/1024 paths, seams and processor time per set.
# Quick mode: two pictures of each set and a coarse sweep, a few minutes; full mode: ten of each.
#
# Usage: bench/rate_distortion.sh    (BENCH_MODE, PICTARO, BENCH_OUT: see bench/common.sh;
#        JOBS traces at once, default 2)
# Writes $BENCH_OUT/rate_distortion/{points.tsv,summary.json,strip.png}; prints the table.
source "$(dirname "$0")/common.sh"
need_tools potrace rsvg-convert
"$py" -c 'import numpy, scipy, PIL' 2>/dev/null ||
  { echo "rate_distortion.sh needs python3-numpy, python3-scipy and python3-pil" >&2; exit 2; }
[ -d "$skimage_data" ] || { echo "rate_distortion.sh needs python3-skimage's pictures" >&2; exit 2; }
ensure_pictaro
# The whole sweep over every picture takes hours on two cores; the page's run is the
# coarse sweep over ten pictures of each set, and RD_SWEEP=whole asks for everything.
sweep=(--coarse --per-set 10)
[ "${RD_SWEEP:-}" = whole ] && sweep=()
[ "$BENCH_MODE" = quick ] && sweep=(--quick)
out=$BENCH_OUT/rate_distortion
mkdir -p "$out"
"$py" "$bench_dir/rate_distortion.py" --pictaro "$pictaro" --out "$out" --jobs "${JOBS:-2}" \
  --strip "$out/strip.png" "${sweep[@]}"
