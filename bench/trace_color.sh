#!/usr/bin/env bash
# Colour tracing, presets "poster" and "photo" with the page's default settings (speckle 4,
# precision 6), on a GNOME background, an openclipart drawing with transparency and a
# scikit-image photograph, scaled to 1, 4 and 16 megapixels (1 in quick mode). Beside our trace
# time it reports the time our own decoder takes for the same file, measured in the same process
# (bench_trace_color), then one end-to-end `pictaro convert` run for the peak memory and the SVG,
# whose render is compared with the source flattened on white (PSNR).
#
# Usage: bench/trace_color.sh    (see bench/common.sh for the environment it reads)
# Writes $BENCH_OUT/trace_color.tsv, keeps the SVGs in $BENCH_OUT/svg and the 1-megapixel renders
# in $BENCH_OUT/render, prints the table.
source "$(dirname "$0")/common.sh"
need_tools vips rsvg-convert
ensure_pictaro bench_trace_color
timer=$build_dir/bench/bench_trace_color
[ -x "$timer" ] || { echo "no $timer" >&2; exit 2; }

sides="1024 2048 4096"
[ "$BENCH_MODE" = quick ] && sides="1024"
sources=("$gnome/truchet-l.webp" "$clipart/recreation/party/balloons-aj.png" "$skimage_data/astronaut.png")
scratch=$(mktemp -d)
mkdir -p "$BENCH_OUT/svg" "$BENCH_OUT/render"
table=$BENCH_OUT/trace_color.tsv
printf 'picture\tpreset\tside\tmp\tdecode_cpu_ms\ttrace_cpu_ms\ttrace_ms\ttrace_per_decode\ttrace_ms_per_mp\tdecode_ms_per_mp\tconvert_s\trss_mb\tbytes_per_pixel\tshapes\tpaths\tsvg_bytes\tpsnr_db\tsource\trender\n' > "$table"
for source in "${sources[@]}"; do
  for side in $sides; do
    picture=$(square_picture "$source" "$side" png)
    name=$(basename "${picture%.png}")
    for preset in poster photo; do
      split=$("$timer" "$picture" "$preset" "$RUNS")
      whole=$(measure --runs 1 --warmup 0 --prepare "rm -f '$scratch'/*" -- "$pictaro" convert "$picture" \
        -o "$scratch" --format svg --preset "$preset")
      svg=$BENCH_OUT/svg/$name-$preset.svg
      mv "$scratch/$name-pictaro.svg" "$svg"
      render=""
      [ "$side" = 1024 ] && render=$BENCH_OUT/render/$name-$preset.png
      fid=$("$py" "$bench_dir/fidelity.py" color "$picture" "$svg" ${render:+--render "$render"})
      "$py" - "$name" "$preset" "$side" "$split" "$whole" "$fid" "$picture" "$render" >> "$table" <<'PY'
import json, sys
name, preset, side = sys.argv[1], sys.argv[2], int(sys.argv[3])
split, whole, fid = (json.loads(a) for a in sys.argv[4:7])
pixels = split["pixels"]
mp = pixels / 1e6
print("\t".join([name, preset, str(side), f"{mp:.1f}", f"{split['decode_cpu_ms']:.0f}",
                 f"{split['trace_cpu_ms']:.0f}", f"{split['trace_ms']:.0f}",
                 f"{split['trace_cpu_ms'] / split['decode_cpu_ms']:.1f}",
                 f"{split['trace_cpu_ms'] / mp:.0f}", f"{split['decode_cpu_ms'] / mp:.0f}",
                 f"{whole['wall']:.2f}", f"{whole['rss_kb'] / 1024:.0f}",
                 f"{whole['rss_kb'] * 1024 / pixels:.1f}", str(split["shapes"]), str(fid["paths"]),
                 str(fid["svg_bytes"]), f"{fid['psnr_db']:.2f}", sys.argv[7], sys.argv[8]]))
PY
    done
  done
done
rm -rf "$scratch"
cut -f1-17 "$table" | column -t -s $'\t'
