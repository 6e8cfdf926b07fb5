#!/usr/bin/env bash
# Black-and-white tracing: `pictaro convert --format svg --color-mode binary --speckle 2` beside
# `potrace -s -t 3` (the same speckle rule: black areas of 3 pixels or fewer are dropped) on the
# same pixels, a one-bit PNG for us and a PBM for potrace. The bilevel pictures are real pictures
# thresholded at half grey: a GNOME background and two openclipart drawings, at 1, 4 and 16
# megapixels (1 in quick mode). Beside the times it reports our peak memory per pixel and,
# for both tools, the share of pixels whose colour differs once the SVG is rendered back.
#
# Usage: bench/trace_bw.sh       (see bench/common.sh for the environment it reads)
# Writes $BENCH_OUT/trace_bw.tsv, keeps the SVGs in $BENCH_OUT/svg and the 1-megapixel renders in
# $BENCH_OUT/render, prints the table.
source "$(dirname "$0")/common.sh"
need_tools vips potrace rsvg-convert
ensure_pictaro

sides="1024 2048 4096"
[ "$BENCH_MODE" = quick ] && sides="1024"
sources=("$gnome/truchet-l.webp" "$clipart/animals/crawfish1_ganson.png"
         "$clipart/animals/emperor_penguin_ralf_ste_01.png")
scratch=$(mktemp -d)
mkdir -p "$BENCH_OUT/svg" "$BENCH_OUT/render"
table=$BENCH_OUT/trace_bw.tsv
printf 'picture\tside\tmp\tours_s\tours_cpu_s\tpotrace_s\tpotrace_cpu_s\tratio_cpu\tratio_wall\tours_ms_per_mp\tpotrace_ms_per_mp\tours_rss_mb\tours_bytes_per_pixel\tours_paths\tpotrace_paths\tours_svg_bytes\tpotrace_svg_bytes\tours_mismatch\tpotrace_mismatch\n' > "$table"
for source in "${sources[@]}"; do
  for side in $sides; do
    base=$(bilevel_picture "$source" "$side")
    name=$(basename "$base")
    ours=$(measure --prepare "rm -f '$scratch'/*.svg" -- "$pictaro" convert "$base.png" -o "$scratch" \
      --format svg --color-mode binary --speckle 2)
    theirs=$(measure -- potrace -s -t 3 "$base.pbm" -o "$scratch/potrace.svg")
    mv "$scratch/$name-pictaro.svg" "$BENCH_OUT/svg/$name-ours.svg"
    mv "$scratch/potrace.svg" "$BENCH_OUT/svg/$name-potrace.svg"
    keep_ours=() keep_theirs=()
    if [ "$side" = 1024 ]; then
      keep_ours=(--render "$BENCH_OUT/render/$name-ours.png")
      keep_theirs=(--render "$BENCH_OUT/render/$name-potrace.png")
    fi
    ours_fid=$("$py" "$bench_dir/fidelity.py" bw "$base.png" "$BENCH_OUT/svg/$name-ours.svg" "${keep_ours[@]}")
    theirs_fid=$("$py" "$bench_dir/fidelity.py" bw "$base.png" "$BENCH_OUT/svg/$name-potrace.svg" \
      "${keep_theirs[@]}")
    "$py" - "$name" "$side" "$ours" "$theirs" "$ours_fid" "$theirs_fid" >> "$table" <<'PY'
import json, sys
name, side = sys.argv[1], int(sys.argv[2])
ours, theirs, ofid, tfid = (json.loads(a) for a in sys.argv[3:7])
pixels = side * side
mp = pixels / 1e6
print("\t".join([name, str(side), f"{mp:.1f}", f"{ours['wall']:.3f}", f"{ours['cpu']:.3f}",
                 f"{theirs['wall']:.3f}", f"{theirs['cpu']:.3f}",
                 f"{ours['cpu'] / theirs['cpu']:.2f}", f"{ours['wall'] / theirs['wall']:.2f}",
                 f"{ours['cpu'] * 1000 / mp:.1f}", f"{theirs['cpu'] * 1000 / mp:.1f}",
                 f"{ours['rss_kb'] / 1024:.0f}", f"{ours['rss_kb'] * 1024 / pixels:.2f}",
                 str(ofid['paths']), str(tfid['paths']), str(ofid['svg_bytes']),
                 str(tfid['svg_bytes']), f"{ofid['mismatch']:.5f}", f"{tfid['mismatch']:.5f}"]))
PY
  done
done
rm -rf "$scratch"
column -t -s $'\t' "$table"
