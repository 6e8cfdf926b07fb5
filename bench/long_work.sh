#!/usr/bin/env bash
# Long work in the window: how soon a stopped conversion ends, and what a result preview of a
# huge document costs. The picture is a GNOME wood background enlarged to 18 megapixels
# (5200 x 3466) with grain, so that a full-size colour trace with the poster preset at speckle 1
# gives a document near the preview budget (200,000 paths).
#   - bench_stop_latency stops a colour trace at full size while it clusters and while it fits,
#     and PNG and lossless WebP exports while they encode; three runs each, the median kept.
#   - bench_preview_render draws the trace's document whole at 2048 px and a region of it
#     (a tenth of each side, at the centre) at 2048 px, as the compare view asks.
#
# Usage: bench/long_work.sh    (see bench/common.sh for the environment it reads)
# Writes $BENCH_OUT/stop_latency.tsv and $BENCH_OUT/previews.tsv and prints them.
source "$(dirname "$0")/common.sh"
build_release bench_stop_latency bench_preview_render
ensure_pictaro
stopper=$build_dir/bench/bench_stop_latency
previewer=$build_dir/bench/bench_preview_render

picture=$pictures/long-work-wood-grain-18mp.png
if [ ! -f "$picture" ]; then
  "$py" - "$gnome/wood-d.webp" "$picture" <<'PY'
import sys
import numpy as np
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
source, out = sys.argv[1:3]
wood = Image.open(source).convert("RGB").resize((5200, 3466), Image.LANCZOS)
pixels = np.asarray(wood).astype(np.int16)
grain = np.random.default_rng(7).normal(0, 12, pixels.shape)
Image.fromarray(np.clip(pixels + grain, 0, 255).astype(np.uint8)).save(out)
PY
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
stops=$BENCH_OUT/stop_latency.tsv
printf 'case\tformat\tstage\tstopped_in\tstop_to_end_ms\truns\tfolder_empty\tmessage\n' > "$stops"
cases=("svg clustering 200 full" "svg fitting 200 full" "png encoding 50" "webp encoding 200")
[ "$BENCH_MODE" = quick ] && cases=("svg clustering 200 full" "png encoding 50")
for c in "${cases[@]}"; do
  read -r format stage delay extra <<<"$c"
  lines=()
  for _ in 1 2 3; do
    rm -rf "$scratch/out" && mkdir "$scratch/out"
    # shellcheck disable=SC2086 # $extra is one optional word
    lines+=("$("$stopper" "$picture" "$scratch/out" "$format" "$stage" "$delay" $extra)")
  done
  "$py" - "$format $stage" "$format" "${lines[@]}" >> "$stops" <<'PY'
import json, statistics, sys
name, fmt, *lines = sys.argv[1:]
runs = [json.loads(line) for line in lines]
timed = [r["stop_to_end_ms"] for r in runs if r["stop_to_end_ms"] >= 0]
stopped_in = sorted({r["stopped_in"] for r in runs})
messages = sorted({r["message"] for r in runs})
print("\t".join([name, fmt, runs[0]["stage"], ",".join(stopped_in),
                 f"{statistics.median(timed):.0f}" if timed else "-", str(len(timed)),
                 "yes" if all(r["folder_empty"] for r in runs) else "NO", " | ".join(messages)]))
PY
done

previews=$BENCH_OUT/previews.tsv
printf 'case\tpaths\tsvg_mb\tcpu_s\twall_s\tpeak_mb\tpreview\n' > "$previews"
if [ "$BENCH_MODE" = full ]; then
  "$pictaro" convert "$picture" -o "$scratch" --format svg --preset poster --speckle 1 \
    --precision 8 --trace-resolution full > /dev/null
  svg=$(ls "$scratch"/*.svg)
  paths=$(grep -o '<path' "$svg" | wc -l)
  size=$("$py" -c 'import os,sys; print(f"{os.path.getsize(sys.argv[1]) / 1e6:.0f}")' "$svg")
  read -r width height < <("$py" -c 'from PIL import Image; import sys; Image.MAX_IMAGE_PIXELS = None; print(*Image.open(sys.argv[1]).size)' "$picture")
  region_w=$(( width / 10 )); region_h=$(( height / 10 ))
  region=("$(( (width - region_w) / 2 ))" "$(( (height - region_h) / 2 ))" "$region_w" "$region_h")
  for c in "whole" "region"; do
    args=("$svg" 2048)
    [ "$c" = region ] && args+=("${region[@]}")
    reply=$("$previewer" "${args[@]}" || true)
    timing=$(measure --runs 3 --warmup 0 -- "$previewer" "${args[@]}" 2>/dev/null || echo '{}')
    "$py" - "$c" "$paths" "$size" "$timing" "$reply" >> "$previews" <<'PY'
import json, sys
name, paths, size, timing, reply = sys.argv[1:6]
timing = json.loads(timing) if timing.strip() else {}
reply = json.loads(reply)
shown = reply.get("error") or f"{reply['width']} x {reply['height']}"
cpu = f"{timing['cpu']:.2f}" if "cpu" in timing else "-"
wall = f"{timing['wall']:.2f}" if "wall" in timing else "-"
print("\t".join([name, paths, size, cpu, wall, f"{reply['peak_mb']:.0f}", shown]))
PY
  done
fi
column -t -s $'\t' "$stops"
echo
column -t -s $'\t' "$previews"
