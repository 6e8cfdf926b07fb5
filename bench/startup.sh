#!/usr/bin/env bash
# Start-up: the processor time of `pictaro --version`, which does nothing but start, beside
# potrace's, and the shared libraries the dynamic loader maps for it at each start. Times of a few
# milliseconds need many runs: perf stat runs each command STARTUP_RUNS times (default 50) and
# reports the mean task clock.
#
# Usage: bench/startup.sh          (see bench/common.sh for the environment it reads)
# Writes $BENCH_OUT/startup.tsv and prints it.
source "$(dirname "$0")/common.sh"
need_tools perf potrace ldd
ensure_pictaro
runs=${STARTUP_RUNS:-50}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpu_ms() {  # COMMAND...: mean task clock in milliseconds over $runs runs
  perf stat -r "$runs" -x, -e task-clock -o "$scratch/stat" -- "$@" >/dev/null
  awk -F, '$3 == "task-clock" { printf "%.2f", $1 }' "$scratch/stat"
}

libraries() {  # PROGRAM: the shared libraries it is linked with, directly or not
  ldd "$1" | grep -c '=>'
}

table=$BENCH_OUT/startup.tsv
printf 'program\tcommand\tcpu_ms\tlibraries\n' > "$table"
printf 'pictaro\t--version\t%s\t%s\n' "$(cpu_ms "$pictaro" --version)" "$(libraries "$pictaro")" >> "$table"
potrace=$(command -v potrace)
printf 'potrace\t--version\t%s\t%s\n' "$(cpu_ms "$potrace" --version)" "$(libraries "$potrace")" >> "$table"
column -t -s $'\t' "$table"
