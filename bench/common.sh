# Shared by the benchmark scripts (sourced, not run).
#
# Environment the scripts read:
#   BENCH_MODE  quick or full (default full): how many picture sizes and runs
#   RUNS        timed runs per command (default 3 quick, 5 full); the median is reported
#   PICTARO     the pictaro binary (default: build/bench's Release build, brought up to date)
#   BENCH_OUT   folder for the result tables (TSV) and the SVGs kept for the report
#               (default: a temporary folder removed at exit)
# Source pictures come from Debian's gnome-backgrounds, openclipart-png and python3-skimage;
# run-all.sh installs them. Prepared copies are cached in build/bench/pictures.

set -euo pipefail
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_dir=$bench_root/bench
BENCH_MODE=${BENCH_MODE:-full}
case $BENCH_MODE in
  quick) RUNS=${RUNS:-3} ;;
  full) RUNS=${RUNS:-5} ;;
  *) echo "BENCH_MODE must be quick or full, not $BENCH_MODE" >&2; exit 2 ;;
esac
# Debian's python3 (numpy, PIL, matplotlib come from Debian packages), whatever is first on PATH.
py=/usr/bin/python3
build_dir=$bench_root/build/bench
pictures=$build_dir/pictures
gnome=/usr/share/backgrounds/gnome
clipart=/usr/share/openclipart/png
skimage_data=/usr/lib/python3/dist-packages/skimage/data

if [ -z "${BENCH_OUT:-}" ]; then
  BENCH_OUT=$(mktemp -d)
  trap 'rm -rf "$BENCH_OUT"' EXIT
fi
mkdir -p "$BENCH_OUT" "$pictures"

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$(basename "$0") needs $tool (bench/run-all.sh installs it)" >&2; exit 2; }
  done
}

# Release build of the command-line tool and the in-process timers, in build/bench. Ninja makes
# this a no-op when nothing changed, and it keeps a stale binary from being measured.
build_release() {
  # A configuration made before bench/CMakeLists.txt existed does not know the timers yet.
  if ! grep -qs bench_trace_color "$build_dir/build.ninja"; then
    cmake -S "$bench_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICTARO_BUILD_TESTS=OFF \
      -DPICTARO_BUILD_SHELL=OFF -DPICTARO_WITH_UI=OFF -DPICTARO_BUILD_BENCH=ON >/dev/null
  fi
  cmake --build "$build_dir" -j "${BUILD_JOBS:-2}" --target pictaro "$@" >/dev/null
}
pictaro=${PICTARO:-$build_dir/src/cli/pictaro}
ensure_pictaro() {
  if [ -z "${PICTARO:-}" ]; then build_release "$@"; fi
  [ -x "$pictaro" ] || { echo "no pictaro binary at $pictaro" >&2; exit 2; }
}

# measure ARGS... -- COMMAND...: one JSON line of medians (see measure.py).
measure() { "$py" "$bench_dir/measure.py" --runs "$RUNS" "$@"; }

# json_field JSON KEY
json_field() { "$py" -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }

# SOURCE scaled with Lanczos-3 (enlarged when smaller) to fit a square of SIDE pixels, centred on
# a transparent white margin when it is not square, stored in the format of EXT; kept in the
# picture cache. Prints its path.
square_picture() {
  local source=$1 side=$2 ext=$3 name
  name=$(basename "${source%.*}")
  local out=$pictures/$name-$side.$ext
  if [ ! -f "$out" ] && [ "${source##*.}" = "$ext" ] &&
     [ "$(vipsheader -f width "$source")x$(vipsheader -f height "$source")" = "${side}x$side" ]; then
    cp "$source" "$out"  # already the right size: the original file, not a re-encoding
  fi
  if [ ! -f "$out" ]; then
    local save=$out
    [ "$ext" = webp ] && save="$out[Q=90]"
    vips thumbnail "$source" "$out.tmp.v" "$side" --height "$side" --size both
    vips gravity "$out.tmp.v" "$save" centre "$side" "$side" --extend background --background "255 255 255 0"
    rm -f "$out.tmp.v"
  fi
  echo "$out"
}

# A bilevel picture from SOURCE at SIDE: flattened on white, grey, threshold at half grey. Writes
# NAME-SIDE-bw.png (one bit per pixel) and NAME-SIDE-bw.pbm with identical pixels; prints the
# path without extension.
bilevel_picture() {
  local source=$1 side=$2 scaled base
  scaled=$(square_picture "$source" "$side" png)
  base=${scaled%.png}-bw
  if [ ! -f "$base.pbm" ]; then
    "$py" - "$scaled" "$base" <<'PY'
import sys
from PIL import Image
source, base = sys.argv[1], sys.argv[2]
img = Image.open(source).convert("RGBA")
white = Image.new("RGBA", img.size, (255, 255, 255, 255))
grey = Image.alpha_composite(white, img).convert("L")
bits = grey.point(lambda v: 255 if v >= 128 else 0).convert("1", dither=Image.Dither.NONE)
bits.save(base + ".png")
bits.save(base + ".pbm")
PY
  fi
  echo "$base"
}

# Megapixels of a picture, to one decimal.
megapixels() { "$py" -c 'import sys; from PIL import Image; w, h = Image.open(sys.argv[1]).size; print(f"{w * h / 1e6:.1f}")' "$1"; }
