#!/usr/bin/env bash
# Colour traces of large detailed photographs with the defaults: auto must keep the document
# within the bounds a person can open (50,000 paths, 4x the source's bytes or 1 MB) and trace an
# 18-megapixel photograph in under 10 s of processor time. The pictures are mosaics of the
# scikit-image photographs at their own scale with a little grain, at 18 MP (5640 x 3172) and
# enlarged to 60 MP, a GNOME background at its full 16.7 MP, and the Hubble deep field enlarged
# to 14 MP (whose full-size trace fits and is kept); the 18 MP mosaic is also traced
# with --trace-resolution full, what auto used to choose for such a photograph.
#
# Usage: bench/trace_bounds.sh    (see bench/common.sh for the environment it reads)
# Writes $BENCH_OUT/trace_bounds.tsv and prints it.
source "$(dirname "$0")/common.sh"
ensure_pictaro

make_picture() {
  local name=$1 out=$pictures/bounds-$1
  [ -f "$out" ] && { echo "$out"; return; }
  "$py" - "$name" "$out" "$skimage_data" "$gnome" <<'PY'
import sys
import numpy as np
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
name, out, data, gnome = sys.argv[1:5]
if name.startswith("wood"):
    Image.open(f"{gnome}/wood-d.webp").convert("RGB").save(out, quality=92)
    sys.exit()
if name.startswith("hubble"):
    # Enlarged four times: its own size holds little more detail than 1024 px do.
    small = Image.open(f"{data}/hubble_deep_field.jpg").convert("RGB")
    small.resize((4000, round(small.height * 4000 / small.width)), Image.LANCZOS).save(out)
    sys.exit()
sources = ["astronaut.png", "coffee.png", "chelsea.png", "rocket.jpg", "hubble_deep_field.jpg",
           "motorcycle_left.png", "retina.jpg", "ihc.png", "grass.png", "gravel.png", "brick.png",
           "camera.png"]
tiles = [Image.open(f"{data}/{s}").convert("RGB") for s in sources]
width, height = 5640, 3172
mosaic = Image.new("RGB", (width, height))
x = y = row = i = 0
while y < height:
    tile = tiles[i % len(tiles)]
    i += 1
    mosaic.paste(tile, (x, y))
    x += tile.width
    row = max(row, tile.height)
    if x >= width:
        x, y, row = 0, y + row, 0
pixels = np.asarray(mosaic).astype(np.int16)
grain = np.random.default_rng(1).normal(0, 5, pixels.shape)
mosaic = Image.fromarray(np.clip(pixels + grain, 0, 255).astype(np.uint8))
if name.startswith("mosaic-60"):
    mosaic = mosaic.resize((10328, 5808), Image.BICUBIC)
mosaic.save(out, quality=92)
PY
  echo "$out"
}

scratch=$(mktemp -d)
table=$BENCH_OUT/trace_bounds.tsv
printf 'picture\tmp\tsource_mb\tresolution\tcpu_s\trss_mb\tpaths\tsvg_mb\tworking_size\n' > "$table"
cases=("mosaic-18mp.jpg auto" "mosaic-60mp.jpg auto" "wood-16mp.jpg auto" "hubble-14mp.png auto"
       "mosaic-18mp.jpg full")
[ "$BENCH_MODE" = quick ] && cases=("mosaic-18mp.jpg auto")
for c in "${cases[@]}"; do
  read -r name resolution <<<"$c"
  picture=$(make_picture "$name")
  rm -f "$scratch"/*
  timing=$(measure --runs 1 --warmup 0 -- "$pictaro" convert "$picture" -o "$scratch" --format svg \
    --trace-resolution "$resolution")
  "$py" - "$name" "$picture" "$resolution" "$timing" "$scratch" >> "$table" <<'PY'
import glob, json, os, re, sys
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
name, picture, resolution, timing, folder = sys.argv[1:6]
timing = json.loads(timing)
svg = glob.glob(os.path.join(folder, "*.svg"))[0]
with open(svg, "rb") as f:
    text = f.read()
view = re.search(rb'viewBox="0 0 (\d+) (\d+)"', text[:2000])
w, h = Image.open(picture).size
print("\t".join([name, f"{w * h / 1e6:.1f}", f"{os.path.getsize(picture) / 1e6:.2f}", resolution,
                 f"{timing['cpu']:.2f}", f"{timing['rss_kb'] / 1024:.0f}", str(text.count(b"<path")),
                 f"{len(text) / 1e6:.2f}",
                 f"{int(view[1])}x{int(view[2])}" if view else f"{w}x{h}"]))
PY
done
rm -rf "$scratch"
column -t -s $'\t' "$table"
