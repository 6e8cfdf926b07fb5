#!/usr/bin/env bash
# Inspection speed: `pictaro inspect` (admission, decode, 900 x 700 PNG preview, JSON) beside
# `vips copy` of the same file to PNG on one thread, for an 8-bit lossy WebP and a 16-bit PNG of a
# GNOME background, 4096 x 4096 (1024 x 1024 in quick mode). An in-process timer splits our time
# into decoding and the preview, to show the preview's share.
#
# Usage: bench/inspect.sh        (see bench/common.sh for the environment it reads)
# Writes $BENCH_OUT/inspect.tsv and prints the same table.
source "$(dirname "$0")/common.sh"
need_tools vips vipsheader
ensure_pictaro bench_decode_preview
timer=$build_dir/bench/bench_decode_preview
[ -x "$timer" ] || { echo "no $timer" >&2; exit 2; }

side=4096
[ "$BENCH_MODE" = quick ] && side=1024
webp=$(square_picture "$gnome/adwaita-l.webp" "$side" webp)
png16=$pictures/adwaita-l-$side-16bit.png
[ -f "$png16" ] || vips colourspace "$webp" "$png16" rgb16

export VIPS_CONCURRENCY=1
scratch=$(mktemp -d)
table=$BENCH_OUT/inspect.tsv
printf 'picture\tmp\tours_s\tours_cpu_s\tvips_s\tvips_cpu_s\tratio_cpu\tdecode_ms\tpreview_ms\tpreview_share\tours_rss_mb\n' > "$table"
for file in "$webp" "$png16"; do
  ours=$(measure -- "$pictaro" inspect "$file")
  theirs=$(measure --prepare "rm -f '$scratch/out.png'" -- vips copy "$file" "$scratch/out.png")
  split=$("$timer" "$file" "$RUNS")
  "$py" - "$file" "$(megapixels "$file")" "$ours" "$theirs" "$split" >> "$table" <<'PY'
import json, os, sys
name, mp = os.path.basename(sys.argv[1]), sys.argv[2]
ours, vips, split = (json.loads(a) for a in sys.argv[3:6])
share = split["preview_cpu_ms"] / (split["decode_cpu_ms"] + split["preview_cpu_ms"])
print("\t".join([name, mp, f"{ours['wall']:.3f}", f"{ours['cpu']:.3f}", f"{vips['wall']:.3f}",
                 f"{vips['cpu']:.3f}", f"{ours['cpu'] / vips['cpu']:.2f}",
                 f"{split['decode_cpu_ms']:.0f}", f"{split['preview_cpu_ms']:.0f}", f"{share:.3f}",
                 f"{ours['rss_kb'] / 1024:.0f}"]))
PY
done
rm -rf "$scratch"
column -t -s $'\t' "$table"
