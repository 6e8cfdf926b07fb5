#!/usr/bin/env bash
# Raster conversion speed: `pictaro convert` beside vips on one thread (VIPS_CONCURRENCY=1) doing
# the same work on the same picture: a GNOME background (lossy WebP) at 1, 4 and 16 megapixels
# (1 in quick mode) to PNG, JPEG (quality 90, no chroma subsampling), lossless WebP and BMP, each
# at full size and with the longer side limited to a quarter (1024 for 4096; Lanczos-3 in both;
# full size only in quick mode).
#
# Usage: bench/convert.sh        (see bench/common.sh for the environment it reads)
# Writes $BENCH_OUT/convert.tsv and prints the same table.
source "$(dirname "$0")/common.sh"
need_tools vips
ensure_pictaro

sides="1024 2048 4096"
[ "$BENCH_MODE" = quick ] && sides="1024"
export VIPS_CONCURRENCY=1
scratch=$(mktemp -d)
table=$BENCH_OUT/convert.tsv
printf 'format\tside\tmp\tlimit\tours_s\tours_cpu_s\tvips_s\tvips_cpu_s\tratio_cpu\tratio_wall\tours_bytes\tvips_bytes\tsize_ratio\tours_rss_mb\n' > "$table"
for side in $sides; do
  source_file=$(square_picture "$gnome/adwaita-l.webp" "$side" webp)
  mp=$(megapixels "$source_file")
  for format in png jpeg webp bmp; do
    case $format in
      png) ext=png; opts="" ;;
      jpeg) ext=jpg; opts="[Q=90,subsample-mode=off]" ;;
      webp) ext=webp; opts="[lossless]" ;;
      bmp) ext=bmp; opts="" ;;  # vips writes BMP through its ImageMagick saver
    esac
    limits="0 $((side / 4))"
    [ "$BENCH_MODE" = quick ] && limits=0
    for limit in $limits; do
      ours_dir=$scratch/ours
      mkdir -p "$ours_dir"
      if [ "$limit" = 0 ]; then
        vips_cmd=(vips copy "$source_file" "$scratch/vips.$ext$opts")
      else
        vips_cmd=(vips resize "$source_file" "$scratch/vips.$ext$opts" 0.25 --kernel lanczos3)
      fi
      # Every run starts from an empty folder, so ours always writes the unnumbered name.
      ours=$(measure --prepare "rm -f '$ours_dir'/*" -- "$pictaro" convert "$source_file" -o "$ours_dir" \
        --format "$format" --quality 90 --max-dimension "$limit")
      theirs=$(measure --prepare "rm -f '$scratch/vips.$ext'" -- "${vips_cmd[@]}")
      ours_bytes=$(stat -c %s "$ours_dir"/*)
      vips_bytes=$(stat -c %s "$scratch/vips.$ext")
      "$py" - "$format" "$side" "$mp" "$limit" "$ours" "$theirs" "$ours_bytes" "$vips_bytes" >> "$table" <<'PY'
import json, sys
fmt, side, mp, limit = sys.argv[1:5]
ours, vips = json.loads(sys.argv[5]), json.loads(sys.argv[6])
ob, vb = int(sys.argv[7]), int(sys.argv[8])
print("\t".join([fmt, side, mp, limit, f"{ours['wall']:.3f}", f"{ours['cpu']:.3f}",
                 f"{vips['wall']:.3f}", f"{vips['cpu']:.3f}", f"{ours['cpu'] / vips['cpu']:.2f}",
                 f"{ours['wall'] / vips['wall']:.2f}", str(ob), str(vb), f"{ob / vb:.2f}",
                 f"{ours['rss_kb'] / 1024:.0f}"]))
PY
      rm -rf "$ours_dir" "$scratch/vips.$ext"
    done
  done
done
rm -rf "$scratch"
column -t -s $'\t' "$table"
