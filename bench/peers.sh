#!/usr/bin/env bash
# Ours beside what people would pick instead, on the same work, processor time (user + system):
# potrace 1.16 for black-and-white tracing (given a PBM of the same pixels), vips on one thread
# (VIPS_CONCURRENCY=1) for raster conversion, heif-convert for HEIC decoding. Every row has its goal beside it. Then a batch of
# pictures converted one at a time and with the default --jobs (one per processor).
#
# Usage: bench/peers.sh          (see bench/common.sh for the environment it reads)
# Writes $BENCH_OUT/peers.tsv and $BENCH_OUT/batch.tsv and prints both tables.
source "$(dirname "$0")/common.sh"
need_tools vips potrace heif-enc heif-convert convert
ensure_pictaro
export VIPS_CONCURRENCY=1
scratch=$(mktemp -d)

# Pictures made here for the black-and-white rows: a flag (a few large shapes, where fixed costs show),
# blurred noise thresholded at its mean (about 2000 shapes at 2048 x 2048), both bilevel, and grey
# blurred noise that our tracer thresholds itself.
made_bilevel() {
  local name=$1 base=$pictures/$1-trace
  if [ ! -f "$base.pbm" ]; then
    "$py" - "$name" "$base" <<'PY'
import sys
import numpy as np
from PIL import Image, ImageDraw, ImageFilter
name, base, s = sys.argv[1], sys.argv[2], 2048
if name == "flag":
    img = Image.new("L", (s, s), 255)
    d = ImageDraw.Draw(img)
    for i in range(0, 7, 2):
        d.rectangle([0, i * s // 7, s, (i + 1) * s // 7 - 1], fill=0)
    d.rectangle([0, 0, s * 2 // 5, s * 4 // 7], fill=255)
    d.ellipse([s // 10, s // 10, s * 3 // 10, s * 3 // 10 + s // 7], fill=0)
    d.polygon([(s * 0.55, s * 0.6), (s * 0.9, s * 0.62), (s * 0.7, s * 0.95)], fill=255)
    grey = np.asarray(img)
elif name == "grey-noise":
    # What a user would hand over: a grey picture the tracer thresholds itself (at 128, its
    # default), 2000 px as a camera or scanner might give; potrace gets the thresholded pixels.
    s = 2000
    noise = (np.random.default_rng(7).random((s, s)) * 255).astype(np.uint8)
    blurred = np.asarray(Image.fromarray(noise).filter(ImageFilter.GaussianBlur(4))).astype(float)
    grey = np.clip((blurred - blurred.mean()) / blurred.std() * 50 + 128, 0, 255).astype(np.uint8)
    Image.fromarray(grey).save(base + ".png")
    bits = Image.fromarray(np.where(grey < 128, 0, 255).astype(np.uint8)).convert("1", dither=Image.Dither.NONE)
    bits.save(base + ".pbm")
    sys.exit(0)
else:
    noise = np.random.default_rng(7).random((s, s)) * 255
    blurred = np.asarray(Image.fromarray(noise.astype(np.uint8)).filter(ImageFilter.GaussianBlur(4))).astype(float)
    grey = np.where(blurred < blurred.mean(), 0, 255)
bits = Image.fromarray(np.where(grey < 128, 0, 255).astype(np.uint8)).convert("1", dither=Image.Dither.NONE)
bits.save(base + ".png")
bits.save(base + ".pbm")
PY
  fi
  echo "$base"
}

table=$BENCH_OUT/peers.tsv
printf 'work\tpeer\tgoal\tours_cpu_s\tpeer_cpu_s\tratio\tours_rss_mb\tpeer_rss_mb\n' > "$table"
row() {  # WORK PEER GOAL OURS_JSON PEER_JSON
  "$py" - "$@" >> "$table" <<'PY'
import json, sys
work, peer, goal = sys.argv[1:4]
ours, theirs = json.loads(sys.argv[4]), json.loads(sys.argv[5])
print("\t".join([work, peer, goal, f"{ours['cpu']:.3f}", f"{theirs['cpu']:.3f}",
                 f"{ours['cpu'] / theirs['cpu']:.2f}", f"{ours['rss_kb'] / 1024:.0f}",
                 f"{theirs['rss_kb'] / 1024:.0f}"]))
PY
}

bw_row() {  # NAME BASE GOAL
  local ours theirs
  ours=$(measure --prepare "rm -f '$scratch'/*.svg" -- "$pictaro" convert "$2.png" -o "$scratch" \
    --format svg --color-mode binary --speckle 2)
  theirs=$(measure -- potrace -s -t 3 "$2.pbm" -o "$scratch/potrace.svg")
  row "$1" potrace "$3" "$ours" "$theirs"
}

for side in 1024 2048 4096; do
  base=$(bilevel_picture "$skimage_data/astronaut.png" "$side")
  bw_row "black-and-white trace, astronaut $((side * side / 1000000)) MP" "$base" "1.0"
done
bw_row "black-and-white trace, 2048 flag" "$(made_bilevel flag)" "1.0"
bw_row "black-and-white trace, 4 MP blurred noise" "$(made_bilevel noise)" "0.5"
bw_row "black-and-white trace, 4 MP grey blurred noise" "$(made_bilevel grey-noise)" "0.5"

raster_row() {  # NAME SOURCE FORMAT LIMIT GOAL
  local name=$1 source=$2 format=$3 limit=$4 goal=$5 ext=$3 opts="" ours theirs vips_cmd
  case $format in
    jpeg) ext=jpg; opts="[Q=90,subsample-mode=off]" ;;
  esac
  if [ "$limit" = 0 ]; then
    vips_cmd=(vips copy "$source" "$scratch/vips.$ext$opts")
  else
    # The same Lanczos-3 reduction as ours (a 4096-pixel picture to a quarter).
    vips_cmd=(vips resize "$source" "$scratch/vips.$ext$opts" 0.25 --kernel lanczos3)
  fi
  mkdir -p "$scratch/ours"
  ours=$(measure --prepare "rm -f '$scratch/ours'/*" -- "$pictaro" convert "$source" -o "$scratch/ours" \
    --format "$format" --quality 90 --max-dimension "$limit")
  theirs=$(measure --prepare "rm -f '$scratch/vips.$ext'" -- "${vips_cmd[@]}")
  row "$name" "vips" "$goal" "$ours" "$theirs"
}

png=$(square_picture "$gnome/adwaita-l.webp" 4096 png)
raster_row "16.8 MP PNG -> JPEG q90" "$png" jpeg 0 0.8
raster_row "16.8 MP PNG -> PNG" "$png" png 0 0.8
raster_row "16.8 MP PNG -> JPEG shrunk to 1024 px" "$png" jpeg 1024 0.7
raster_row "16.8 MP lossy WebP -> PNG" "$gnome/adwaita-l.webp" png 0 0.5

# A phone-sized HEIC (12 MP, 4000 x 3000, 8-bit 4:2:0 as phones write them) to PNG, beside
# libheif's own heif-convert. Both decode with libheif and libde265, which use threads: processor
# time is the fair figure.
heic=$pictures/adwaita-12mp.heic
if [ ! -f "$heic" ]; then
  convert "$png" -resize '4000x3000!' -alpha off "$scratch/heic-source.png"
  heif-enc -q 85 "$scratch/heic-source.png" -o "$heic" >/dev/null
fi
mkdir -p "$scratch/ours"
ours=$(measure --prepare "rm -f '$scratch/ours'/*" -- "$pictaro" convert "$heic" -o "$scratch/ours" \
  --format png)
theirs=$(measure --prepare "rm -f '$scratch/heif-convert.png'" -- heif-convert "$heic" \
  "$scratch/heif-convert.png")
row "12 MP HEIC -> PNG" heif-convert 1.3 "$ours" "$theirs"
column -t -s $'\t' "$table"

# Batch throughput: the same eight pictures to JPEG one at a time and with the default --jobs.
# Wall time is what a batch is about; on a shared machine it is noisy, so processor time is
# given beside it (it should hardly change: the same work is done either way).
batch=$BENCH_OUT/batch.tsv
printf 'jobs\tfiles\twall_s\tcpu_s\tspeedup_wall\n' > "$batch"
photo=$(square_picture "$skimage_data/astronaut.png" 2048 png)
inputs=()
for i in 1 2 3 4 5 6 7 8; do
  cp "$photo" "$scratch/photo-$i.png"
  inputs+=("$scratch/photo-$i.png")
done
mkdir -p "$scratch/batch"
one=$(measure --prepare "rm -f '$scratch/batch'/*" -- "$pictaro" convert "${inputs[@]}" -o "$scratch/batch" \
  --format jpeg --jobs 1)
many=$(measure --prepare "rm -f '$scratch/batch'/*" -- "$pictaro" convert "${inputs[@]}" -o "$scratch/batch" \
  --format jpeg)
"$py" - "$one" "$many" "$(nproc)" >> "$batch" <<'PY'
import json, sys
one, many, cores = json.loads(sys.argv[1]), json.loads(sys.argv[2]), sys.argv[3]
print(f"1\t8\t{one['wall']:.3f}\t{one['cpu']:.3f}\t1.00")
print(f"default ({cores})\t8\t{many['wall']:.3f}\t{many['cpu']:.3f}\t{one['wall'] / many['wall']:.2f}")
PY
column -t -s $'\t' "$batch"
rm -rf "$scratch"
