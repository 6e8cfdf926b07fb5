#!/usr/bin/python3
"""Runs one command several times and prints its medians as one line of JSON.

    measure.py [--runs N] [--warmup N] [--prepare SHELL] -- COMMAND ARG...

For every run it records the wall time, the processor time (user + system, children included,
taken from wait4) and the peak resident memory (from GNU time). The machine these run on is shared, so the
processor time is the steadier figure; both are reported. --prepare runs before every run,
warm-ups included, and is not timed. A command whose warm-up takes longer than --slow seconds
is timed 3 times at most. A command that fails ends the script with its message.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(argv, rss_file):
    # The peak memory comes from GNU time: Linux carries the parent's peak over into the child's
    # across fork and exec, so wait4's figure from this Python process would never fall below
    # Python's own size. time is small, and its child starts from that.
    wrapped = ["/usr/bin/time", "-f", "%M", "-o", rss_file, "--"] + argv
    start = time.perf_counter()
    proc = subprocess.Popen(wrapped, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # wait4 gives the processor time of time and the command it waited for; Popen.wait would
    # reap the child without it.
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        sys.exit(f"measure.py: {' '.join(argv)} exited {proc.returncode}: {err.strip()}")
    with open(rss_file) as f:
        peak_kb = int(f.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, peak_kb


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--prepare")
    parser.add_argument("--slow", type=float, default=20.0,
                        help="a warm-up longer than this many seconds cuts the runs to 3")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    argv = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not argv or args.runs < 1:
        parser.error("a command and at least one run are needed")

    walls, cpus, rss = [], [], []
    rss_file = tempfile.NamedTemporaryFile(prefix="measure-rss-", delete=False).name
    runs = args.runs
    i = 0
    while i < args.warmup + runs:
        if args.prepare:
            subprocess.run(args.prepare, shell=True, check=True)
        wall, cpu, peak_kb = run_once(argv, rss_file)
        if i < args.warmup and wall > args.slow:
            runs = min(runs, 3)
        i += 1
        if i > args.warmup:
            walls.append(wall)
            cpus.append(cpu)
            rss.append(peak_kb)
    os.unlink(rss_file)
    print(json.dumps({
        "wall": statistics.median(walls),
        "cpu": statistics.median(cpus),
        "rss_kb": max(rss),
        "walls": walls,
        "cpus": cpus,
    }))


if __name__ == "__main__":
    main()
