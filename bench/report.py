#!/usr/bin/python3
"""Writes docs/BENCHMARKS.md, its chart and its strip from the tables the benchmark scripts left.

    report.py RESULTS_DIR DOCS_DIR quick|full

Every figure on the page is read from RESULTS_DIR (inspect.tsv, convert.tsv, trace_bw.tsv,
trace_color.tsv, memory.txt, the renders); nothing is typed in here. The page is one run at one
commit: run-all.sh stamps each script's tables with its run id and the commit (provenance.tsv),
and this refuses to write anything when a table lacks the stamp, carries another run's or
commit's, was written outside the run, or the tree had uncommitted changes
(BENCH_ALLOW_DIRTY=1 lets a trial page through, and says so on it).
"""
import csv
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

Image.MAX_IMAGE_PIXELS = None

CHART = "benchmarks-chart.png"
STRIP = "benchmarks-strip.png"
RESOLUTION_STRIP = "benchmarks-resolution.png"
RATE_STRIP = "benchmarks-rate-distortion.png"


# The tables each benchmark script leaves in the results folder.
SCRIPT_TABLES = {
    "startup": ["startup.tsv"],
    "peers": ["peers.tsv", "batch.tsv"],
    "inspect": ["inspect.tsv"],
    "convert": ["convert.tsv"],
    "trace_bw": ["trace_bw.tsv"],
    "trace_color": ["trace_color.tsv"],
    "trace_resolution": ["trace_resolution.tsv"],
    "trace_bounds": ["trace_bounds.tsv"],
    "rate_distortion": ["rate_distortion/section.md", "rate_distortion/points.tsv"],
    "long_work": ["stop_latency.tsv", "previews.tsv"],
    "memory": ["memory.txt"],
}


def one_run(results):
    """The run id and commit of every table in `results`, or the reasons they are not one."""
    problems = []

    def read(name):
        path = os.path.join(results, name)
        return open(path).read().strip() if os.path.exists(path) else None

    run_id, commit = read("run-id"), read("commit")
    if not run_id or not commit:
        return None, None, ["no run-id or commit file: the tables were not written by bench/run-all.sh"]
    if commit == "unknown":
        problems.append("the commit of the run is unknown")
    if commit.endswith("-dirty") and os.environ.get("BENCH_ALLOW_DIRTY") != "1":
        problems.append(f"the tree had uncommitted changes ({commit}): commit them and run again")
    stamps = {}
    for row in read_table_plain(os.path.join(results, "provenance.tsv")):
        script, script_commit, script_run = (row + ["", "", ""])[:3]
        stamps[script] = (script_commit, script_run)
        if script_run != run_id:
            problems.append(f"{script}: run {script_run}, not {run_id}")
        if script_commit != commit:
            problems.append(f"{script}: commit {script_commit}, not {commit} (the tree changed during the run)")
    start = os.path.getmtime(os.path.join(results, "load-start"))
    end_path = os.path.join(results, "load-end")
    end = os.path.getmtime(end_path) if os.path.exists(end_path) else None
    if end is None:
        problems.append("the run did not finish (no load-end)")
    for script, names in SCRIPT_TABLES.items():
        for name in names:
            path = os.path.join(results, name)
            if not os.path.exists(path):
                continue
            if script not in stamps:
                problems.append(f"{name} has no stamp of bench/{script}.sh in this run")
            written = os.path.getmtime(path)
            if written < start or (end is not None and written > end):
                problems.append(f"{name} was written outside the run")
    return run_id, commit, problems


def stamp(run_id, commit):
    return f"<sub>Run {run_id} at commit `{commit}`.</sub>\n"


def read_table(results, name):
    path = os.path.join(results, name)
    if not os.path.exists(path):
        return []
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def command_line(argv):
    try:
        return subprocess.run(argv, capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        kb = int(next(line for line in f if line.startswith("MemTotal")).split()[1])
    return model, os.cpu_count(), kb / 1024 / 1024


def table(headers, rows):
    lines = ["| " + " | ".join(headers) + " |", "|" + "---|" * len(headers)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def f(value, digits=2):
    return f"{float(value):.{digits}f}"


def growth(rows, key, value):
    """value at the largest size / value at the smallest, for rows grouped by key."""
    out = {}
    for k in sorted({key(r) for r in rows}):
        group = sorted((r for r in rows if key(r) == k), key=lambda r: float(r["mp"]))
        if len(group) > 1:
            out[k] = float(value(group[-1])) / float(value(group[0]))
    return out


def chart(convert, bw, color, path):
    fig, axes = plt.subplots(1, 3, figsize=(15, 4.6))
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]

    ax = axes[0]
    for i, fmt in enumerate(["png", "jpeg", "webp", "bmp"]):
        rows = sorted((r for r in convert if r["format"] == fmt and r["limit"] == "0"),
                      key=lambda r: float(r["mp"]))
        if not rows:
            continue
        mp = [float(r["mp"]) for r in rows]
        ax.plot(mp, [float(r["ours_cpu_s"]) * 1000 / m for r, m in zip(rows, mp)], "o-",
                color=colours[i], label=f"pictaro {fmt}")
        ax.plot(mp, [float(r["vips_cpu_s"]) * 1000 / m for r, m in zip(rows, mp)], "s--",
                color=colours[i], label=f"vips {fmt}")
    ax.set_title("Raster conversion (WebP in, full size)")

    ax = axes[1]
    for i, name in enumerate(sorted({r["picture"].rsplit("-", 2)[0] for r in bw})):
        rows = sorted((r for r in bw if r["picture"].rsplit("-", 2)[0] == name),
                      key=lambda r: float(r["mp"]))
        mp = [float(r["mp"]) for r in rows]
        ax.plot(mp, [float(r["ours_ms_per_mp"]) for r in rows], "o-", color=colours[i],
                label=f"pictaro {name}")
        ax.plot(mp, [float(r["potrace_ms_per_mp"]) for r in rows], "s--", color=colours[i],
                label=f"potrace {name}")
    ax.set_title("Black-and-white tracing")

    ax = axes[2]
    for i, name in enumerate(dict.fromkeys(r["picture"].rsplit("-", 1)[0] for r in color)):
        for preset, style in (("poster", "o-"), ("photo", "s--")):
            rows = sorted((r for r in color if r["picture"].rsplit("-", 1)[0] == name
                           and r["preset"] == preset), key=lambda r: float(r["mp"]))
            ax.plot([float(r["mp"]) for r in rows], [float(r["trace_ms_per_mp"]) for r in rows],
                    style, color=colours[i], label=f"pictaro {preset} {name}")
        rows = sorted((r for r in color if r["picture"].rsplit("-", 1)[0] == name
                       and r["preset"] == "poster"), key=lambda r: float(r["mp"]))
        ax.plot([float(r["mp"]) for r in rows], [float(r["decode_ms_per_mp"]) for r in rows], "^:",
                color=colours[i], label=f"pictaro decode {name}")
    ax.set_title("Colour tracing, and decoding the same PNG")

    sizes = sorted({float(r["mp"]) for r in convert + bw + color})
    for ax in axes:
        ax.set_xscale("log", base=2)
        ax.set_yscale("log")
        ax.set_xticks(sizes)
        ax.set_xticklabels([f"{m:g}" for m in sizes])
        ax.minorticks_off()
        if len(sizes) == 1:
            ax.set_xlim(sizes[0] / 2, sizes[0] * 2)
        ax.set_xlabel("picture size, megapixels")
        ax.set_ylabel("processor time per megapixel, ms")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def flatten(path):
    img = Image.open(path).convert("RGBA")
    white = Image.new("RGBA", img.size, (255, 255, 255, 255))
    return Image.alpha_composite(white, img).convert("RGB")


def strip(color, bw, results, pictures, path):
    """One row per picture: the source, its traces, and the same detail of two of them."""
    rows = []
    for name in dict.fromkeys(r["picture"] for r in color if r["side"] == "1024"):
        by = {r["preset"]: r for r in color if r["picture"] == name}
        panels = [("source", flatten(by["poster"]["source"]))]
        panels += [(f"pictaro {p}, PSNR {f(by[p]['psnr_db'], 1)} dB", flatten(by[p]["render"]))
                   for p in ("poster", "photo") if by.get(p, {}).get("render")]
        rows.append((name, panels, (0, 1)))
    # The renders above are of the smallest pictures; the largest size can look quite different,
    # so the one that fared worst there gets a row too, rendered at 1024 pixels.
    top = max((float(r["mp"]) for r in color), default=0)
    big = [r for r in color if float(r["mp"]) == top and r["side"] != "1024"]
    if big:
        worst = min(big, key=lambda r: float(r["psnr_db"]))
        name = worst["picture"]
        by = {r["preset"]: r for r in big if r["picture"] == name}
        panels = [("source, shown at 1024", flatten(worst["source"]).resize((1024, 1024), Image.LANCZOS))]
        with tempfile.TemporaryDirectory() as tmp:
            for preset in ("poster", "photo"):
                if preset not in by:
                    continue
                png = os.path.join(tmp, f"{preset}.png")
                subprocess.run(["rsvg-convert", "-w", "1024", "-h", "1024", "-b", "white", "-o", png,
                                os.path.join(results, "svg", f"{name}-{preset}.svg")], check=True)
                panels.append((f"pictaro {preset}, PSNR {f(by[preset]['psnr_db'], 1)} dB", flatten(png)))
        rows.append((name, panels, (0, 1)))
    for r in bw:
        if r["side"] != "1024":
            continue
        name = r["picture"]
        ours = os.path.join(results, "render", f"{name}-ours.png")
        theirs = os.path.join(results, "render", f"{name}-potrace.png")
        if os.path.exists(ours) and os.path.exists(theirs):
            rows.append((name, [
                ("bilevel source", flatten(os.path.join(pictures, f"{name}.png"))),
                (f"pictaro, {100 * float(r['ours_mismatch']):.2f} % differ", flatten(ours)),
                (f"potrace, {100 * float(r['potrace_mismatch']):.2f} % differ", flatten(theirs)),
            ], (1, 2)))
            break  # one black-and-white row shows the comparison
    if not rows:
        return False
    cols = max(len(p) for _, p, _ in rows) + 2
    fig, axes = plt.subplots(len(rows), cols, figsize=(2.6 * cols, 2.75 * len(rows)))
    axes = np.atleast_2d(axes)
    for (name, panels, detailed), line in zip(rows, axes):
        w, h = panels[0][1].size
        box = (w // 2 - w // 8, h // 2 - h // 8, w // 2 + w // 8, h // 2 + h // 8)
        details = [(f"{panels[i][0].split(',')[0]}, detail", panels[i][1].crop(box)) for i in detailed]
        shown = panels + details
        for ax, (title, img) in zip(line, shown + [None] * (cols - len(shown))):
            ax.axis("off")
            if img is not None:
                ax.imshow(np.asarray(img), interpolation="nearest" if "detail" in title else "antialiased")
                ax.set_title(title, fontsize=7)
        line[0].text(-0.05, 0.5, name, transform=line[0].transAxes, rotation=90, ha="right",
                     va="center", fontsize=7)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return True


def resolution_strip(rows, path):
    """One row per picture: the source, the auto trace and the full-size trace, at 512 px."""
    shown = [r for r in rows if os.path.exists(r["auto_render"]) and os.path.exists(r["full_render"])]
    if not shown:
        return False
    fig, axes = plt.subplots(len(shown), 3, figsize=(7.8, 2.75 * len(shown)))
    axes = np.atleast_2d(axes)
    for r, line in zip(shown, axes):
        panels = [("source", r["source"]),
                  (f"auto ({r['auto_side']} px), {r['psnr_auto']} dB", r["auto_render"]),
                  (f"full, {r['psnr_full']} dB", r["full_render"])]
        for ax, (title, image) in zip(line, panels):
            ax.axis("off")
            ax.imshow(np.asarray(flatten(image)))
            ax.set_title(title, fontsize=7)
        line[0].text(-0.05, 0.5, f"{r['picture']} ({r['mp']} MP)", transform=line[0].transAxes,
                     rotation=90, ha="right", va="center", fontsize=7)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return True


def resolution_section(rows, docs, section):
    out = ["## Trace resolution: auto against full\n", section,
           "Colour traces of photographs and artwork (bench/trace_resolution.sh). PSNR in dB of the "
           "trace at each working size (longer side) and at full size, drawn at the picture's size "
           "and compared with the picture on white (`bench_trace_resolution`, cairo); then auto "
           "with the size it chose. Processor time and peak memory are one end-to-end `pictaro "
           "convert --trace-resolution auto|full` each. Goals: auto within 1 dB of the best size "
           "and never more than 0.5 dB below the better of full and 1024; above 4 MP auto takes "
           "less time and memory than full.\n"]
    body = []
    for r in rows:
        sizes = [r[k] for k in ("psnr_384", "psnr_512", "psnr_768", "psnr_1024", "psnr_1536", "psnr_full")]
        values = [float(v) for v in sizes if v]
        best = max(values)
        floor = max(float(r["psnr_full"]), float(r["psnr_1024"]) if r["psnr_1024"] else float(r["psnr_full"]))
        auto = float(r["psnr_auto"])
        met = auto >= best - 1.0 and auto >= floor - 0.5
        cost = ""
        if float(r["mp"]) > 4.0:
            cost = "yes" if float(r["auto_cpu_s"]) < float(r["full_cpu_s"]) and \
                int(r["auto_rss_mb"]) < int(r["full_rss_mb"]) else "no"
        body.append([r["picture"], r["preset"], r["mp"], *sizes, r["auto_side"], r["psnr_auto"],
                     "yes" if met else "no", r["auto_cpu_s"], r["full_cpu_s"], r["auto_rss_mb"],
                     r["full_rss_mb"], cost])
    out.append(table(["picture", "preset", "MP", "384", "512", "768", "1024", "1536", "full",
                      "auto side", "auto dB", "likeness goal", "auto s (cpu)", "full s (cpu)",
                      "auto MB", "full MB", "cost goal (> 4 MP)"], body))
    out.append("")
    if resolution_strip(rows, os.path.join(docs, RESOLUTION_STRIP)):
        out.append(f"![Sources beside their auto and full-size traces]({RESOLUTION_STRIP})\n")
    return out


def main():
    results, docs, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    run_id, commit, problems = one_run(results)
    if problems:
        sys.exit("report.py: refusing to write a page that mixes runs or commits:\n  "
                 + "\n  ".join(problems))
    section = stamp(run_id, commit)
    pictures = os.path.join(os.path.dirname(os.path.abspath(results)), "pictures")
    os.makedirs(docs, exist_ok=True)
    inspect = read_table(results, "inspect.tsv")
    convert = read_table(results, "convert.tsv")
    bw = read_table(results, "trace_bw.tsv")
    color = read_table(results, "trace_color.tsv")
    model, cores, ram = machine()
    family = command_line(["sh", "-c", "grep -m1 '^cpu family' /proc/cpuinfo | cut -d: -f2"])
    load = [open(os.path.join(results, n)).read().split()[:3] for n in ("load-start", "load-end")]
    durations = read_table_plain(os.path.join(results, "durations.tsv"))
    # When the measurements started, and of which tree, as run-all.sh noted them: the page may be
    # written again later from the same tables.
    started = os.path.getmtime(os.path.join(results, "load-start"))
    now = datetime.datetime.fromtimestamp(started, datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")

    out = []
    out.append("# Benchmarks and fidelity\n")
    out.append(f"Written by `bench/run-all.sh{' --quick' if mode == 'quick' else ''}` from a run "
               f"started on {now} at commit `{commit}` (run {run_id}). Every figure below was measured in "
               "that run; bench/report.py refuses tables from any other."
               + (" **Uncommitted changes were in the tree.**" if commit.endswith("-dirty") else "")
               + "\n")
    out.append(f"- Machine: {model} (cpu family {family.strip()}, as /proc/cpuinfo names it), "
               f"{cores} cores, {ram:.0f} GiB RAM, {platform.system()} "
               f"{platform.release()}.")
    out.append("- **A shared 2-core machine**: other engineers were building on it during the run "
               f"(load average {load[0][0]} / {load[0][1]} / {load[0][2]} at the start, "
               f"{load[1][0]} / {load[1][1]} / {load[1][2]} at the end). Wall times are inflated and "
               "noisy, so the ratios use **processor time** (user + system of the process, or the "
               "process's processor time inside our in-process timers), which waiting for a core does "
               "not count. Caches shared with the other jobs still add noise.")
    runs = "3 timed runs" if mode == "quick" else "5 timed runs (3 when the warm-up took over 20 s)"
    out.append(f"- Mode: {mode}: {runs} per figure after one warm-up, medians reported. Tools: "
               f"{command_line(['vips', '--version'])}, "
               f"{command_line(['potrace', '--version']).split('. Copyright')[0]}, "
               f"{command_line(['rsvg-convert', '--version'])}; ours built in Release by GCC "
               f"{command_line(['gcc', '-dumpfullversion'])}.")
    out.append("- Pictures: Debian's gnome-backgrounds (4096 x 4096 WebP), openclipart-png and "
               "python3-skimage, scaled with Lanczos-3 by vips to fit squares of 1024, 2048 and "
               "4096 pixels (1.0, 4.2 and 16.8 megapixels), on a transparent white margin where "
               "they are not square.")
    if durations:
        out.append("- Time per script: " + ", ".join(f"{d[0]} {d[1]} s" for d in durations) + ".")
    out.append("")

    out.append("## Headlines\n")
    out.append(section)
    out.extend(headlines(inspect, convert, bw, color))
    out.append("")
    out.append(f"![Processor time per megapixel against picture size]({CHART})\n")

    peers = read_table(results, "peers.tsv")
    if peers:
        out.append("## Beside the peers, with the goals (bench/peers.sh)\n")
        out.append(section)
        out.append("Processor time of the whole process, ours beside the peer doing the same work: "
                   "potrace given a PBM of the same pixels, vips on one thread. A ratio at or below "
                   "the goal meets it.\n")
        out.append(table(["work", "peer", "ours s (cpu)", "peer s (cpu)", "ours / peer", "goal", "met",
                          "our peak MB", "peer peak MB"],
                         [[r["work"], r["peer"], r["ours_cpu_s"], r["peer_cpu_s"], r["ratio"], r["goal"],
                           "yes" if float(r["ratio"]) <= float(r["goal"]) else "no", r["ours_rss_mb"],
                           r["peer_rss_mb"]] for r in peers]))
        out.append("")
    startup = read_table(results, "startup.tsv")
    if startup:
        out.append("## Start-up (bench/startup.sh)\n")
        out.append(section)
        out.append("Processor time of a command that does nothing but start, the mean of many runs "
                   "(perf stat), and the shared libraries the dynamic loader maps and relocates "
                   "for it at every start.\n")
        out.append(table(["program", "command", "ms (cpu)", "libraries"],
                         [[r["program"], r["command"], r["cpu_ms"], r["libraries"]] for r in startup]))
        out.append("")
    batch = read_table(results, "batch.tsv")
    if batch:
        out.append("Batch of eight 4-megapixel pictures to JPEG, one at a time and with the default "
                   "`--jobs` (one per processor); wall time is the point here, processor time beside it.\n")
        out.append(table(["--jobs", "files", "wall s", "cpu s", "speed-up (wall)"],
                         [[r["jobs"], r["files"], r["wall_s"], r["cpu_s"], r["speedup_wall"]] for r in batch]))
        out.append("")

    if inspect:
        out.append("## Inspection: `pictaro inspect` beside `vips copy` to PNG\n")
        out.append(section)
        out.append("Ours decodes and makes the 900 x 700 preview; vips decodes and writes the whole "
                   "picture as PNG (one thread). Decode and preview are split by an in-process timer.\n")
        out.append(table(["picture", "MP", "ours s (cpu)", "vips s (cpu)", "ours / vips",
                          "decode ms", "preview ms", "preview share", "our peak MB"],
                         [[r["picture"], r["mp"], r["ours_cpu_s"], r["vips_cpu_s"], r["ratio_cpu"],
                           r["decode_ms"], r["preview_ms"], f"{100 * float(r['preview_share']):.0f} %",
                           r["ours_rss_mb"]] for r in inspect]))
        out.append("")

    if convert:
        out.append("## Raster conversion: `pictaro convert` beside `vips` on one thread\n")
        out.append(section)
        out.append("Source: adwaita-l (lossy WebP). Limit: `--max-dimension` for us, `vips resize "
                   "0.25 --kernel lanczos3` for vips. JPEG quality 90 without chroma subsampling; "
                   "WebP lossless; vips writes BMP through its ImageMagick saver. Times are medians "
                   "of processor time in seconds; wall-time ratio beside it.\n")
        out.append(table(["format", "MP", "limit", "ours s", "vips s", "ours / vips",
                          "wall ratio", "ours MB", "vips MB", "size ratio", "our peak MB"],
                         [[r["format"], r["mp"], r["limit"] if r["limit"] != "0" else "-",
                           r["ours_cpu_s"], r["vips_cpu_s"], r["ratio_cpu"], r["ratio_wall"],
                           f(int(r["ours_bytes"]) / 1e6), f(int(r["vips_bytes"]) / 1e6),
                           r["size_ratio"], r["ours_rss_mb"]] for r in convert]))
        out.append("")

    if bw:
        out.append("## Black-and-white tracing beside potrace\n")
        out.append(section)
        out.append("Ours: `pictaro convert --format svg --color-mode binary --speckle 2` on a one-bit "
                   "PNG; potrace: `potrace -s -t 3` on a PBM of the same pixels. \"Differ\" is the share "
                   "of pixels whose colour changes when the SVG is rendered by rsvg-convert at the "
                   "source's size and thresholded at half grey. potrace writes many sub-paths per "
                   "`<path>` element, so its path count is not comparable with ours.\n")
        out.append(table(["picture", "MP", "ours ms", "potrace ms", "ours / potrace", "ours ms/MP",
                          "potrace ms/MP", "our peak B/pixel", "ours differ", "potrace differ",
                          "ours paths", "ours KB", "potrace KB"],
                         [[r["picture"], r["mp"], f(float(r["ours_cpu_s"]) * 1000, 0),
                           f(float(r["potrace_cpu_s"]) * 1000, 0), r["ratio_cpu"], r["ours_ms_per_mp"],
                           r["potrace_ms_per_mp"], r["ours_bytes_per_pixel"],
                           f"{100 * float(r['ours_mismatch']):.3f} %",
                           f"{100 * float(r['potrace_mismatch']):.3f} %", r["ours_paths"],
                           f(int(r["ours_svg_bytes"]) / 1e3, 0), f(int(r["potrace_svg_bytes"]) / 1e3, 0)]
                          for r in bw]))
        out.append("")

    if color:
        out.append("## Colour tracing, against our own decode time\n")
        out.append(section)
        out.append("Decode and trace are timed in one process (`bench_trace_color`, processor "
                   "time of the process, page defaults: speckle 4, precision 6); peak memory and the SVG come from "
                   "one end-to-end `pictaro convert --format svg --preset P` run. PSNR compares the "
                   "rsvg-convert render with the source flattened on white.\n")
        out.append(table(["picture", "preset", "MP", "decode ms", "trace ms", "trace / decode",
                          "trace ms/MP", "convert s (wall)", "peak B/pixel", "paths", "SVG KB",
                          "PSNR dB"],
                         [[r["picture"], r["preset"], r["mp"], r["decode_cpu_ms"], r["trace_cpu_ms"],
                           r["trace_per_decode"], r["trace_ms_per_mp"], r["convert_s"],
                           r["bytes_per_pixel"], r["paths"], f(int(r["svg_bytes"]) / 1e3, 0),
                           r["psnr_db"]] for r in color]))
        out.append("")

    resolution = read_table(results, "trace_resolution.tsv")
    if resolution:
        out += resolution_section(resolution, docs, section)

    bounds = read_table(results, "trace_bounds.tsv")
    if bounds:
        out.append("## Auto within bounds: large detailed photographs (bench/trace_bounds.sh)\n")
        out.append("Colour traces with the defaults. Auto keeps the document within 50,000 paths and 4 times "
                   "the source file's bytes (at least 1 MB); `full` traces the picture's own pixels whatever "
                   "the result. Goals: every auto document within the bounds; an 18-megapixel photograph in "
                   "under 10 s of processor time. One `pictaro convert` each.\n")
        out.append(table(["picture", "MP", "source MB", "resolution", "processor s", "peak MB", "paths",
                          "SVG MB", "working size"],
                         [[r["picture"], r["mp"], r["source_mb"], r["resolution"], r["cpu_s"], r["rss_mb"],
                           r["paths"], r["svg_mb"], r["working_size"]] for r in bounds]))
        out.append("")

    # bench/rate_distortion.sh writes its own section; its strip joins the page's images.
    rate = os.path.join(results, "rate_distortion")
    if os.path.exists(os.path.join(rate, "section.md")):
        text = open(os.path.join(rate, "section.md")).read()
        if os.path.exists(os.path.join(rate, "strip.png")):
            shutil.copyfile(os.path.join(rate, "strip.png"), os.path.join(docs, RATE_STRIP))
            text = text.replace("(strip.png)", f"({RATE_STRIP})")
        out.append(text)

    out += long_work_section(results, section)

    memory_txt = os.path.join(results, "memory.txt")
    if os.path.exists(memory_txt):
        out.append("## Memory (bench/memory.sh)\n")
        out.append(section)
        out.append("```\n" + open(memory_txt).read().rstrip() + "\n```\n")

    if strip(color, bw, results, pictures, os.path.join(docs, STRIP)):
        out.append("## What the traces look like\n")
        out.append(section)
        out.append("Renders by rsvg-convert of the 1-megapixel traces beside their sources, then the "
                   "largest trace with the lowest PSNR, shown at 1024 pixels; the last two columns "
                   "show the centre (a quarter of each side) of two of the pictures of the row.\n")
        out.append(f"![Sources beside their traced renders]({STRIP})\n")

    chart(convert, bw, color, os.path.join(docs, CHART))
    out.append("## How to run\n")
    out.append("`bench/run-all.sh` (full, this page) or `bench/run-all.sh --quick`; each script in "
               "bench/ also runs alone and prints its table. Raw tables, SVGs and renders stay in "
               "build/bench/results-MODE.")
    with open(os.path.join(docs, "BENCHMARKS.md"), "w") as fh:
        fh.write("\n".join(out) + "\n")


def long_work_section(results, section):
    stops = read_table(results, "stop_latency.tsv")
    previews = read_table(results, "previews.tsv")
    if not stops and not previews:
        return []
    out = ["## Stopping and result previews (bench/long_work.sh)\n", section,
           "A GNOME wood background enlarged to 18 megapixels (5200 x 3466) with grain. "
           "`bench_stop_latency` runs the conversion on a thread as the window does, stops it a "
           "moment after the stage begins (colour traces at full size), and times the stop to the "
           "conversion's end: the median of three. Wall time, so a busy machine makes it "
           "pessimistic.\n"]
    if stops:
        out.append(table(["stopped while", "stage when stopped", "stop to end, ms", "output folder empty",
                          "message"],
                         [[r["case"], r["stopped_in"], r["stop_to_end_ms"], r["folder_empty"], r["message"]]
                          for r in stops]))
        out.append("")
    if previews:
        out.append("Result previews of the picture's full-size colour trace (poster preset, speckle 1, precision 8; "
                   "`bench_preview_render`, as "
                   "`pictaro call render_preview` draws them): the whole document at 2048 px, and a "
                   "tenth of each side at its centre drawn at 2048 px, as the compare view asks when "
                   "zoomed in. Processor and wall seconds are medians of three; the peak includes the "
                   "file's mapped pages.\n")
        out.append(table(["preview", "paths", "SVG MB", "processor s", "wall s", "peak MB", "reply"],
                         [[r["case"], r["paths"], r["svg_mb"], r["cpu_s"], r["wall_s"], r["peak_mb"],
                           r["preview"]] for r in previews]))
        out.append("")
    return out


def read_table_plain(path):
    if not os.path.exists(path):
        return []
    return [line.rstrip("\n").split("\t") for line in open(path) if line.strip()]


def at_largest(rows):
    top = max(float(r["mp"]) for r in rows)
    return top, [r for r in rows if float(r["mp"]) == top]


def headlines(inspect, convert, bw, color):
    """The measured figures beside the goals the project set itself for them."""
    lines = []
    if inspect:
        lines.append("- Inspection: ours / `vips copy` to PNG, processor time: " + ", ".join(
            f"{r['picture']} {r['ratio_cpu']}" for r in inspect) + "; the preview takes " + ", ".join(
            f"{100 * float(r['preview_share']):.0f} %" for r in inspect) + " of our time.")
    if convert:
        top, big = at_largest(convert)
        lines.append(f"- Raster conversion at {top} MP, ours / vips processor time (goal: at most "
                     "1.2): " + ", ".join(
                         f"{r['format']}{' limited' if r['limit'] != '0' else ''} {r['ratio_cpu']}"
                         for r in big)
                     + "; PNG size ours / vips (goal: at most 1.10): " + ", ".join(
                         f"{r['size_ratio']}" for r in big if r["format"] == "png") + ".")
    if bw:
        sizes = sorted({float(r["mp"]) for r in bw})
        lines.append("- Black-and-white tracing, ours / potrace processor time, median over the "
                     "pictures (goal: at most 2): " + ", ".join(
                         f"{m} MP {statistics.median(float(r['ratio_cpu']) for r in bw if float(r['mp']) == m):.2f}"
                         for m in sizes) + ".")
        grow = growth(bw, lambda r: r["picture"].rsplit("-", 2)[0], lambda r: r["ours_ms_per_mp"])
        top, big = at_largest(bw)
        if grow:
            lines.append("- Our black-and-white ms per megapixel, largest size / smallest (goal: "
                         "flat): " + ", ".join(f"{k} {v:.2f}" for k, v in grow.items()) + ".")
        lines.append(f"- Our black-and-white peak memory at {top} MP: " + ", ".join(
            f"{r['ours_bytes_per_pixel']}" for r in big) + " bytes per pixel (goal: below 3 plus "
            "the 4 of the decoded RGBA picture).")
        lines.append("- Pixels that differ after rendering, ours / potrace, median over all cases: "
                     f"{100 * statistics.median(float(r['ours_mismatch']) for r in bw):.3f} % / "
                     f"{100 * statistics.median(float(r['potrace_mismatch']) for r in bw):.3f} %.")
    if color:
        top, big = at_largest(color)
        lines.append(f"- Colour tracing at {top} MP, trace / decode processor time (goal for "
                     "poster: at most 10): " + ", ".join(
                         f"{r['picture'].rsplit('-', 1)[0]} {r['preset']} {r['trace_per_decode']}"
                         for r in big) + ".")
        grow = growth(color, lambda r: (r["picture"].rsplit("-", 1)[0], r["preset"]),
                      lambda r: r["trace_ms_per_mp"])
        if grow:
            lines.append("- Colour trace ms per megapixel, largest size / smallest (goal: at most "
                         "1.5): " + ", ".join(f"{k[0]} {k[1]} {v:.2f}" for k, v in grow.items()) + ".")
        small = min(float(r["mp"]) for r in color)
        if top > small:
            pairs = []
            for r in big:
                first = next(x for x in color if x["picture"].rsplit("-", 1)[0] == r["picture"].rsplit("-", 1)[0]
                             and x["preset"] == r["preset"] and float(x["mp"]) == small)
                pairs.append(f"{r['picture'].rsplit('-', 1)[0]} {r['preset']} "
                             f"{f(first['psnr_db'], 1)} -> {f(r['psnr_db'], 1)}")
            lines.append(f"- Colour PSNR in dB, {small} MP -> {top} MP: " + ", ".join(pairs) + ".")
        lines.append(f"- Colour peak memory at {top} MP: " + ", ".join(
            f"{r['bytes_per_pixel']}" for r in big) + " bytes per pixel (goal: below 40); PSNR "
            "of the renders, median: " + ", ".join(
                f"{p} {statistics.median(float(r['psnr_db']) for r in color if r['preset'] == p):.1f} dB"
                for p in ("poster", "photo")) + ".")
    return lines


if __name__ == "__main__":
    main()
