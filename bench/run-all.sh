#!/usr/bin/env bash
# Every benchmark of the project in one go, then docs/BENCHMARKS.md with its chart and strip.
#
# Usage: bench/run-all.sh [--quick] [--docs DIR]
#   --quick   1-megapixel pictures only and 3 runs per timing, meant to take
#             under two minutes once the packages, the pictures and the Release build are in
#             place; default: the full run (1, 4 and 16 megapixels, 5 runs per timing)
#   --docs    where the report and its images go (default: docs/)
#
# It installs what it needs from Debian (the comparison tools and the source pictures), builds
# the Release command-line tool and the in-process timers in build/bench, runs bench/startup.sh, peers.sh, inspect.sh,
# convert.sh, trace_bw.sh, trace_color.sh, trace_resolution.sh, trace_bounds.sh, rate_distortion.sh (likeness per
# byte against the posterise-and-trace pipeline), long_work.sh (stopping and result previews) and bench/memory.sh when present (full mode only), and
# keeps the raw tables, SVGs and renders in build/bench/results-MODE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=full
docs=$root/docs
while [ $# -gt 0 ]; do
  case $1 in
    --quick) mode=quick ;;
    --full) mode=full ;;
    --docs) docs=$(mkdir -p "$2" && cd "$2" && pwd); shift ;;
    *) echo "usage: $0 [--quick] [--docs DIR]" >&2; exit 2 ;;
  esac
  shift
done

# The project's own packages (build tools, potrace, vips, rsvg-convert, matplotlib), then what
# only the benchmarks use: the pictures, Debian's numpy and PIL for the comparisons, perf for
# the start-up times.
"$root/scripts/bootstrap.sh" libvips-tools potrace librsvg2-bin linux-perf python3-matplotlib \
  python3-numpy python3-pil openclipart-png gnome-backgrounds python3-skimage python3-scipy

export BENCH_MODE=$mode
export BENCH_OUT=$root/build/bench/results-$mode
rm -rf "$BENCH_OUT"
mkdir -p "$BENCH_OUT"
source "$root/bench/common.sh"
echo "run-all: building the Release tool and timers in build/bench"
build_release bench_trace_color bench_decode_preview bench_trace_resolution bench_stop_latency \
  bench_preview_render
export PICTARO=$build_dir/src/cli/pictaro

started=$(date -u +%s)
cat /proc/loadavg > "$BENCH_OUT/load-start"
# Every table is stamped with this run's id and the commit it measured, as the tree was when its
# script ended; report.py refuses to write a page from tables of different runs or commits.
tree_commit() { git -C "$root" describe --always --dirty 2>/dev/null || echo unknown; }
run_id=$(date -u +%Y%m%dT%H%M%SZ)-$$
echo "$run_id" > "$BENCH_OUT/run-id"
tree_commit > "$BENCH_OUT/commit"
for script in startup peers inspect convert trace_bw trace_color trace_resolution trace_bounds rate_distortion long_work memory; do
  path=$root/bench/$script.sh
  [ -f "$path" ] || { echo "run-all: no bench/$script.sh, skipped"; continue; }
  if [ "$script" = memory ] && [ "$mode" = quick ]; then
    # Its 60-megapixel conversions alone take longer than the whole quick run may.
    echo "run-all: quick mode leaves out bench/memory.sh"
    continue
  fi
  echo "== bench/$script.sh ($mode)"
  t0=$(date +%s)
  bash "$path" | tee "$BENCH_OUT/$script.txt"
  echo "$script	$(( $(date +%s) - t0 ))" >> "$BENCH_OUT/durations.tsv"
  printf '%s\t%s\t%s\n' "$script" "$(tree_commit)" "$run_id" >> "$BENCH_OUT/provenance.tsv"
done
cat /proc/loadavg > "$BENCH_OUT/load-end"
echo "$(( $(date -u +%s) - started ))" > "$BENCH_OUT/elapsed"

"$py" "$root/bench/report.py" "$BENCH_OUT" "$docs" "$mode"
echo "run-all: wrote $docs/BENCHMARKS.md in $(cat "$BENCH_OUT/elapsed") s of benchmarks"
