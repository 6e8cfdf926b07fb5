#!/usr/bin/env bash
# Colour tracing at each working size against auto and full, on photographs and artwork of 2 to
# 16 megapixels: scikit-image photographs enlarged smoothly, GNOME backgrounds, vector artwork
# rendered sharp at its size, and artwork drawn small and enlarged smoothly or without smoothing.
# For every picture: the PSNR of the trace at 384, 512, 768, 1024 and 1536 px and at full size,
# and of auto with the size it chose (bench_trace_resolution, which draws each document at the
# picture's size and compares it with the picture on white); then one end-to-end `pictaro
# convert` with auto and one with full for processor time and peak memory. Quick mode takes the
# three smallest pictures.
#
# Usage: bench/trace_resolution.sh    (see bench/common.sh for the environment it reads)
# Writes $BENCH_OUT/trace_resolution.tsv and renders of auto and full at 512 px in
# $BENCH_OUT/resolution, prints the table.
source "$(dirname "$0")/common.sh"
need_tools vips rsvg-convert convert
ensure_pictaro bench_trace_resolution
timer=$build_dir/bench/bench_trace_resolution
[ -x "$timer" ] || { echo "no $timer" >&2; exit 2; }

# name, preset, and how it is made (ImageMagick/rsvg arguments after the source).
make_picture() {
  local name=$1 out=$pictures/resolution-$1.png
  if [ ! -f "$out" ]; then
    case $name in
      coffee-photo) convert "$skimage_data/coffee.png" -filter Lanczos -resize 300% "$out" ;;
      chelsea-photo) convert "$skimage_data/chelsea.png" -filter Lanczos -resize 500% "$out" ;;
      astronaut-poster) convert "$skimage_data/astronaut.png" -filter Lanczos -resize 2048x2048 "$out" ;;
      drool-smooth-poster)
        rsvg-convert -w 400 "$gnome/drool-l.svg" -o "$out.small.png"
        convert "$out.small.png" -filter Lanczos -resize 2400x "$out"; rm -f "$out.small.png" ;;
      blobs-sharp-poster) rsvg-convert -w 3000 "$gnome/blobs-l.svg" -o "$out" ;;
      astronaut-posterized-poster)
        convert "$skimage_data/astronaut.png" -colors 12 +dither -filter point -resize 600% "$out" ;;
      astronaut-posterized-smooth-poster)
        convert "$skimage_data/astronaut.png" -colors 12 +dither -filter Lanczos -resize 3000x3000 "$out" ;;
      hubble-photo) convert "$skimage_data/hubble_deep_field.jpg" -filter Lanczos -resize 4000x "$out" ;;
      wood-poster) convert "$gnome/wood-d.webp" "$out" ;;
      adwaita-poster) convert "$gnome/adwaita-l.webp" "$out" ;;
    esac
  fi
  echo "$out"
}

names=(coffee-photo chelsea-photo astronaut-poster drool-smooth-poster blobs-sharp-poster
       astronaut-posterized-poster astronaut-posterized-smooth-poster hubble-photo wood-poster adwaita-poster)
[ "$BENCH_MODE" = quick ] && names=(coffee-photo astronaut-poster drool-smooth-poster)
scratch=$(mktemp -d)
mkdir -p "$BENCH_OUT/resolution"
table=$BENCH_OUT/trace_resolution.tsv
printf 'picture\tpreset\tmp\tpsnr_384\tpsnr_512\tpsnr_768\tpsnr_1024\tpsnr_1536\tpsnr_full\tauto_side\tpsnr_auto\tauto_cpu_s\tfull_cpu_s\tauto_rss_mb\tfull_rss_mb\tauto_render\tfull_render\tsource\n' > "$table"
for name in "${names[@]}"; do
  picture=$(make_picture "$name")
  preset=${name##*-}
  sizes=$("$timer" "$picture" "$preset")
  row=("$name" "$preset")
  for resolution in auto full; do
    whole=$(measure --runs 1 --warmup 0 --prepare "rm -f '$scratch'/*" -- "$pictaro" convert "$picture" \
      -o "$scratch" --format svg --preset "$preset" --trace-resolution "$resolution")
    svg=$(ls "$scratch"/*.svg)
    rsvg-convert -w 512 -b white "$svg" -o "$BENCH_OUT/resolution/$name-$resolution.png"
    rm -f "$scratch"/*
    eval "${resolution}_whole='$whole'"
  done
  vips thumbnail "$picture" "$BENCH_OUT/resolution/$name-source.png" 512
  "$py" - "$name" "$preset" "$sizes" "$auto_whole" "$full_whole" "$BENCH_OUT/resolution" >> "$table" <<'PY'
import json, sys
name, preset = sys.argv[1], sys.argv[2]
sizes, auto, full = (json.loads(a) for a in sys.argv[3:6])
folder = sys.argv[6]
mp = sizes["width"] * sizes["height"] / 1e6
by_side = {s["side"]: s["psnr"] for s in sizes["sizes"]}
longest = max(sizes["width"], sizes["height"])
cells = [f"{by_side[s]:.2f}" if s in by_side and s < longest else "" for s in (384, 512, 768, 1024, 1536)]
print("\t".join([name, preset, f"{mp:.1f}", *cells, f"{by_side[longest]:.2f}",
                 str(sizes["auto"]["side"]), f"{sizes['auto']['psnr']:.2f}",
                 f"{auto['cpu']:.2f}", f"{full['cpu']:.2f}",
                 f"{auto['rss_kb'] / 1024:.0f}", f"{full['rss_kb'] / 1024:.0f}",
                 f"{folder}/{name}-auto.png", f"{folder}/{name}-full.png", f"{folder}/{name}-source.png"]))
PY
done
rm -rf "$scratch"
cut -f1-15 "$table" | column -t -s $'\t'
