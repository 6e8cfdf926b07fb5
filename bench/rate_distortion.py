#!/usr/bin/python3
"""Likeness per byte: pictaro's colour trace against the posterise-and-trace pipeline.

    rate_distortion.py --pictaro BIN --out DIR [--quick] [--jobs N] [--strip PNG]

The peer is the pipeline people script when a tracer disappoints them (vector editors' multi-scan
colour trace works the same way): quantise the picture to K colours with k-means, trace each
colour layer with potrace, and stack the layers largest-first, each layer being its colour plus
every layer drawn above it, so the stack leaves no gap. Both tools are swept over their settings.
Every document is drawn with rsvg-convert at the picture's size on white and compared with the
picture on white (PSNR over RGB); its size is the gzip -9 size of its text. Seams are the pixels
that differ between a render on white and one on black (all pictures here are opaque, so any
such pixel is background showing through).

Writes DIR/points.tsv (one line per document), DIR/summary.tsv and prints the summary table.
"""
import argparse
import concurrent.futures
import gzip
import io
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image
from scipy.interpolate import PchipInterpolator

GNOME = "/usr/share/backgrounds/gnome"
CLIPART = "/usr/share/openclipart/png"
SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data"

# Flat art: application icons drawn from their SVG sources at 512 px and clipart at 512 px, all
# flattened on white. (name, source)
FLAT = [
    ("gvim", "/usr/share/icons/hicolor/scalable/apps/gvim.svg"),
    ("tux", f"{CLIPART}/animals/baby-tux_alex_kuehne_01.png"),
    ("saturn", f"{CLIPART}/science/astronomy/saturn_dan_gerhards_01.png"),
    ("imagemagick", "/usr/share/icons/hicolor/scalable/apps/display-im6.q16.svgz"),
    ("matplotlib", "/usr/share/matplotlib/mpl-data/images/matplotlib.svg"),
    ("skimage-logo", f"{SKIMAGE}/logo.png"),
    ("dragon", f"{CLIPART}/animals/dragon_head_nicu_buculei_01.png"),
    ("penguin", f"{CLIPART}/animals/emperor_penguin_ralf_ste_01.png"),
    ("apple", f"{CLIPART}/food/apple_bitten_dan_gerhard_01.png"),
    ("burrito", f"{CLIPART}/food/burrito_ganson.png"),
    ("cake", f"{CLIPART}/food/cake_and_candle_anton_fr_01.png"),
    ("flask", f"{CLIPART}/science/chemistry_flask_matthew__01.png"),
    ("crawfish", f"{CLIPART}/animals/crawfish1_ganson.png"),
]
# Photographs at a longer side of 1024 px.
PHOTOS = [
    ("astronaut", f"{SKIMAGE}/astronaut.png"),
    ("coffee", f"{SKIMAGE}/coffee.png"),
    ("wood", f"{GNOME}/wood-d.webp"),
    ("chelsea", f"{SKIMAGE}/chelsea.png"),
    ("rocket", f"{SKIMAGE}/rocket.jpg"),
    ("hubble", f"{SKIMAGE}/hubble_deep_field.jpg"),
    ("motorcycle", f"{SKIMAGE}/motorcycle_left.png"),
    ("retina", f"{SKIMAGE}/retina.jpg"),
    ("ihc", f"{SKIMAGE}/ihc.png"),
    ("wood-light", f"{GNOME}/wood-l.webp"),
    ("coins", f"{SKIMAGE}/coins.png"),
]
FLAT_SIDE = 512
PHOTO_SIDE = 1024


def on_white(image):
    image = image.convert("RGBA")
    white = Image.new("RGBA", image.size, (255, 255, 255, 255))
    return Image.alpha_composite(white, image).convert("RGB")


def fit(image, side):
    w, h = image.size
    scale = side / max(w, h)
    return image.resize((max(1, round(w * scale)), max(1, round(h * scale))), Image.LANCZOS)


def prepare(name, source, side, folder):
    out = os.path.join(folder, f"{name}.png")
    if os.path.exists(out):
        return out
    if source.endswith((".svg", ".svgz")):
        png = subprocess.run(["rsvg-convert", "-w", str(side), "-b", "white", source],
                             check=True, capture_output=True).stdout
        image = Image.open(io.BytesIO(png))
        image = on_white(image)
        if max(image.size) != side:
            image = fit(image, side)
    else:
        image = Image.open(source)
        image = on_white(fit(image.convert("RGBA"), side))
    image.save(out)
    return out


def cpu_of(argv):
    pid = os.fork()
    if pid == 0:
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 1)
            os.dup2(devnull, 2)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{' '.join(argv)} failed")
    return usage.ru_utime + usage.ru_stime


def render(svg_path, width, height, background):
    png = subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-b", background,
                          svg_path], check=True, capture_output=True).stdout
    return np.asarray(Image.open(io.BytesIO(png)).convert("RGB"), dtype=np.uint8)


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 99.0 if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


def measure_document(svg_path, reference):
    h, w = reference.shape[:2]
    white = render(svg_path, w, h, "white")
    black = render(svg_path, w, h, "black")
    seams = int(np.count_nonzero(np.any(white != black, axis=2)))
    with open(svg_path, "rb") as f:
        text = f.read()
    return {
        "psnr": psnr(white, reference),
        "gzip": len(gzip.compress(text, 9, mtime=0)),
        "bytes": len(text),
        "paths": len(re.findall(rb"<path", text)),
        "seams": seams,
    }


# ---------------------------------------------------------------- the peer pipeline

def kmeans(pixels, k, rng, iterations=25, sample=60000):
    """k-means in RGB, k-means++ seeding on a sample, fitted on the sample, then every pixel
    assigned to its nearest centre."""
    data = pixels.astype(np.float32)
    pick = data[rng.choice(len(data), size=min(sample, len(data)), replace=False)]
    centres = [pick[rng.integers(len(pick))]]
    nearest = np.full(len(pick), np.inf, dtype=np.float32)
    for _ in range(1, k):
        nearest = np.minimum(nearest, ((pick - centres[-1]) ** 2).sum(axis=1))
        total = nearest.sum()
        if total == 0:
            break
        centres.append(pick[rng.choice(len(pick), p=nearest / total)])
    centres = np.array(centres, dtype=np.float32)
    for _ in range(iterations):
        labels = assign(pick, centres)
        moved = np.array([pick[labels == i].mean(axis=0) if np.any(labels == i) else centres[i]
                          for i in range(len(centres))], dtype=np.float32)
        if np.allclose(moved, centres, atol=0.25):
            centres = moved
            break
        centres = moved
    return centres, assign(data, centres)


def assign(data, centres):
    best = np.zeros(len(data), dtype=np.int32)
    best_d = np.full(len(data), np.inf, dtype=np.float32)
    for i, c in enumerate(centres):
        d = ((data - c) ** 2).sum(axis=1)
        closer = d < best_d
        best[closer] = i
        best_d[closer] = d[closer]
    return best


def write_pbm(path, mask):
    h, w = mask.shape
    with open(path, "wb") as f:
        f.write(f"P4\n{w} {h}\n".encode())
        f.write(np.packbits(mask, axis=1).tobytes())


def peer_trace(picture, k, svg_path, work):
    """Returns the processor seconds of the quantiser (this process) and potrace."""
    start = time.process_time()
    image = np.asarray(Image.open(picture).convert("RGB"))
    h, w = image.shape[:2]
    rng = np.random.default_rng(12345)
    centres, labels = kmeans(image.reshape(-1, 3), k, rng)
    labels = labels.reshape(h, w)
    counts = np.bincount(labels.ravel(), minlength=len(centres))
    order = [i for i in np.argsort(-counts, kind="stable") if counts[i] > 0]
    # Layer j covers its colour and every colour drawn above it.
    rank = np.empty(len(centres), dtype=np.int32)
    rank[order] = np.arange(len(order))
    ranks = rank[labels]
    cpu = time.process_time() - start
    groups = []
    for j, colour_index in enumerate(order):
        mask = ranks >= j
        pbm = os.path.join(work, f"layer{j}.pbm")
        out = os.path.join(work, f"layer{j}.svg")
        write_pbm(pbm, mask)
        cpu += cpu_of(["potrace", "-b", "svg", "-o", out, pbm])
        with open(out) as f:
            text = f.read()
        group = re.search(r"<g transform=\"([^\"]*)\"[^>]*>(.*?)</g>", text, re.S)
        if group is None:
            continue
        r, g, b = (int(round(float(v))) for v in centres[colour_index])
        groups.append(f'<g transform="{group.group(1)}" fill="#{r:02x}{g:02x}{b:02x}">'
                      f"{group.group(2).strip()}</g>")
    with open(svg_path, "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
                f'viewBox="0 0 {w} {h}">\n' + "\n".join(groups) + "\n</svg>\n")
    return cpu


# ---------------------------------------------------------------- our tool

def our_features(pictaro):
    text = subprocess.run([pictaro, "convert", "--help"], capture_output=True, text=True).stdout
    return {"colors": "--colors" in text, "svg_style": "--svg-style" in text}


def our_settings(features, coarse):
    """(label, arguments) of every setting swept; the first is the defaults."""
    settings = [("default", [])]
    precisions = [2, 4, 6, 8] if coarse else list(range(1, 9))
    speckles = [4] if coarse else [1, 4, 10]
    for preset in ("poster", "photo"):
        for precision in precisions:
            for speckle in speckles:
                settings.append((f"{preset}-p{precision}-s{speckle}",
                                 ["--preset", preset, "--precision", str(precision),
                                  "--speckle", str(speckle)]))
    if features["colors"]:
        # Few colours matter as much as many: the low end of the likeness-per-byte curve.
        counts = [2, 3, 4, 6, 8, 16, 32] if coarse else [2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64]
        for preset in ("poster", "photo"):
            for colors in counts:
                # A small speckle keeps the stars of a night sky; a larger one saves bytes.
                for speckle in ([1, 4] if coarse else [1, 2, 4, 8]):
                    settings.append((f"{preset}-c{colors}-s{speckle}",
                                     ["--preset", preset, "--colors", str(colors),
                                      "--precision", "8", "--speckle", str(speckle)]))
    if features["svg_style"]:
        # The exact writer at the defaults, to see what the compact one saves.
        settings.append(("default-exact", ["--svg-style", "exact"]))
    return settings


def our_trace(pictaro, picture, args, svg_path, work):
    folder = tempfile.mkdtemp(dir=work)
    cpu = cpu_of([pictaro, "convert", picture, "-o", folder, "--format", "svg", *args])
    produced = [f for f in os.listdir(folder) if f.endswith(".svg")]
    os.replace(os.path.join(folder, produced[0]), svg_path)
    os.rmdir(folder)
    return cpu


# ---------------------------------------------------------------- Bjøntegaard

def pareto(points, x="gzip"):
    """Points no other point beats on both size and likeness, by increasing size."""
    best = []
    for p in sorted(points, key=lambda p: (p[x], -p["psnr"])):
        if not best or p["psnr"] > best[-1]["psnr"]:
            best.append(p)
    return best


def curve(front):
    """PSNR over log bytes through the front (monotone cubic), or None with fewer than 2 points."""
    if len(front) < 2:
        return None
    xs = np.log([p["gzip"] for p in front])
    ys = np.array([p["psnr"] for p in front])
    return PchipInterpolator(xs, ys), PchipInterpolator(ys, xs), (xs[0], xs[-1]), (ys[0], ys[-1])


def bd(ours, peer):
    """(BD-PSNR in dB, BD-rate as a fraction) of ours against the peer, or None without overlap."""
    a, b = curve(ours), curve(peer)
    if a is None or b is None:
        return None, None
    lo, hi = max(a[2][0], b[2][0]), min(a[2][1], b[2][1])
    bd_psnr = None
    if hi > lo:
        bd_psnr = (a[0].integrate(lo, hi) - b[0].integrate(lo, hi)) / (hi - lo)
    lo, hi = max(a[3][0], b[3][0]), min(a[3][1], b[3][1])
    bd_rate = None
    if hi > lo:
        bd_rate = math.exp((a[1].integrate(lo, hi) - b[1].integrate(lo, hi)) / (hi - lo)) - 1
    return bd_psnr, bd_rate


def psnr_at_bytes(front, size):
    c = curve(front)
    if c is None or not (c[2][0] <= math.log(size) <= c[2][1]):
        return None
    return float(c[0](math.log(size)))


def best_within_paths(points, limit):
    within = [p["psnr"] for p in points if p["paths"] <= limit]
    return max(within) if within else None


# ---------------------------------------------------------------- driver

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pictaro", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--quick", action="store_true",
                        help="two pictures of each set and the coarse sweep: a few minutes")
    parser.add_argument("--coarse", action="store_true",
                        help="fewer settings of each tool (every picture unless --quick)")
    parser.add_argument("--per-set", type=int, default=0, help="at most this many pictures of each set")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--strip")
    opts = parser.parse_args()

    pictures_dir = os.path.join(opts.out, "pictures")
    docs_dir = os.path.join(opts.out, "documents")
    os.makedirs(pictures_dir, exist_ok=True)
    os.makedirs(docs_dir, exist_ok=True)
    per_set = 2 if opts.quick else opts.per_set
    flat, photos = (FLAT[:per_set], PHOTOS[:per_set]) if per_set else (FLAT, PHOTOS)
    coarse = opts.quick or opts.coarse
    sets = [("flat", n, s, FLAT_SIDE) for n, s in flat] + [("photo", n, s, PHOTO_SIDE) for n, s in photos]
    sets = [(kind, name, prepare(name, source, side, pictures_dir)) for kind, name, source, side in sets
            if os.path.exists(source)]

    features = our_features(opts.pictaro)
    settings = our_settings(features, coarse)
    ks = [2, 4, 8, 16, 32] if coarse else [2, 3, 4, 6, 8, 12, 16, 24, 32]

    tasks = []
    for kind, name, picture in sets:
        for label, args in settings:
            tasks.append((kind, name, picture, "pictaro", label, args))
        for k in ks:
            tasks.append((kind, name, picture, "pipeline", f"k{k}", k))

    references = {}

    def reference(picture):
        if picture not in references:
            references[picture] = np.asarray(Image.open(picture).convert("RGB"))
        return references[picture]

    for _, _, picture in sets:
        reference(picture)

    def run(task):
        kind, name, picture, tool, label, arg = task
        svg = os.path.join(docs_dir, f"{name}-{tool}-{label}.svg")
        work = tempfile.mkdtemp(dir=opts.out)
        try:
            if tool == "pictaro":
                cpu = our_trace(opts.pictaro, picture, arg, svg, work)
            else:
                cpu = peer_trace(picture, arg, svg, work)
        finally:
            for f in os.listdir(work):
                os.remove(os.path.join(work, f))
            os.rmdir(work)
        row = {"set": kind, "picture": name, "tool": tool, "setting": label, "cpu": cpu}
        row.update(measure_document(svg, reference(picture)))
        row["svg"] = svg
        return row

    started = time.time()
    rows = []
    with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
        for row in pool.map(run, tasks):
            rows.append(row)
    columns = ["set", "picture", "tool", "setting", "psnr", "gzip", "bytes", "paths", "seams", "cpu", "svg"]
    with open(os.path.join(opts.out, "points.tsv"), "w") as f:
        f.write("\t".join(columns) + "\n")
        for r in rows:
            f.write("\t".join(f"{r[c]:.4f}" if isinstance(r[c], float) else str(r[c]) for c in columns) + "\n")

    summary = summarise(rows, [s for s in sets])
    summary["features"] = features
    summary["pictures"] = {kind: [n for k, n, _ in sets if k == kind] for kind in ("flat", "photo")}
    summary["elapsed_s"] = round(time.time() - started)
    summary["coarse"] = coarse
    with open(os.path.join(opts.out, "summary.json"), "w") as f:
        json.dump(summary, f, indent=1)
    lines = summary_lines(summary)
    print("\n".join(lines))
    if opts.strip:
        make_strip(rows, sets, opts.strip)
    with open(os.path.join(opts.out, "section.md"), "w") as f:
        f.write(section(summary, lines, os.path.basename(opts.strip) if opts.strip else None))


def mean(values):
    values = [v for v in values if v is not None]
    return sum(values) / len(values) if values else None


def summarise(rows, sets):
    out = {"per_picture": [], "sets": {}}
    for kind, name, _ in sets:
        mine = [r for r in rows if r["picture"] == name and r["tool"] == "pictaro" and r["setting"] != "default-exact"]
        peer = [r for r in rows if r["picture"] == name and r["tool"] == "pipeline"]
        default = next(r for r in mine if r["setting"] == "default")
        exact = next((r for r in rows if r["picture"] == name and r["setting"] == "default-exact"), None)
        bd_psnr, bd_rate = bd(pareto(mine), pareto(peer))
        out["per_picture"].append({
            "set": kind, "picture": name, "bd_psnr": bd_psnr, "bd_rate": bd_rate,
            "default_psnr": default["psnr"], "default_gzip": default["gzip"], "default_paths": default["paths"],
            "default_cpu": default["cpu"],
            "peer_psnr_at_default_bytes": psnr_at_bytes(pareto(peer), default["gzip"]),
            "exact_gzip": exact["gzip"] if exact else None,
            "exact_psnr": exact["psnr"] if exact else None,
            **{f"ours_at_{n}": best_within_paths(mine, n) for n in (64, 256, 1024)},
            **{f"peer_at_{n}": best_within_paths(peer, n) for n in (64, 256, 1024)},
            "ours_max_seams": max(r["seams"] for r in mine),
            "ours_default_seams": default["seams"],
            "ours_pictures_with_seams": sum(1 for r in mine if r["seams"] > 0),
            "peer_max_seams": max(r["seams"] for r in peer),
            "peer_mean_cpu": mean([r["cpu"] for r in peer]),
            "ours_mean_cpu": mean([r["cpu"] for r in mine]),
        })
    for kind in ("flat", "photo"):
        pics = [p for p in out["per_picture"] if p["set"] == kind]
        if not pics:
            continue
        agg = {key: mean([p[key] for p in pics]) for key in pics[0] if key not in ("set", "picture")}
        agg["count"] = len(pics)
        agg["ours_max_seams"] = max(p["ours_max_seams"] for p in pics)
        agg["settings_with_seams"] = sum(p["ours_pictures_with_seams"] for p in pics)
        out["sets"][kind] = agg
    return out


def fmt(value, spec, suffix=""):
    return "—" if value is None else f"{value:{spec}}{suffix}"


def summary_table(summary):
    """(row label, one cell per set) of the summary."""
    sets = summary["sets"]
    kinds = [k for k in ("flat", "photo") if k in sets]
    rows = [("", [f"{'flat art' if k == 'flat' else 'photographs'} ({sets[k]['count']})" for k in kinds])]

    def row(label, fn):
        rows.append((label, [fn(sets[k]) for k in kinds]))

    row("BD-PSNR, ours against the pipeline", lambda s: fmt(s["bd_psnr"], "+.2f", " dB"))
    row("BD-rate, ours against the pipeline",
        lambda s: fmt(None if s["bd_rate"] is None else 100 * s["bd_rate"], "+.0f", " %"))
    row("defaults: PSNR at gzip bytes",
        lambda s: f"{fmt(s['default_psnr'], '.1f')} dB at {fmt(s['default_gzip'] / 1024, '.1f')} KB")
    row("defaults: paths", lambda s: fmt(s["default_paths"], ".0f"))
    row("the pipeline within the defaults' bytes", lambda s: fmt(s["peer_psnr_at_default_bytes"], ".1f", " dB"))
    for n in (64, 256, 1024):
        row(f"PSNR within {n} paths, ours / the pipeline",
            lambda s, n=n: f"{fmt(s[f'ours_at_{n}'], '.1f')} / {fmt(s[f'peer_at_{n}'], '.1f')}")
    row("seams, ours: most pixels in any setting", lambda s: str(s["ours_max_seams"]))
    row("seams, ours: documents with any", lambda s: str(s["settings_with_seams"]))
    row("processor time per trace, ours at the defaults", lambda s: fmt(s["default_cpu"], ".2f", " s"))
    row("processor time per trace, the pipeline (mean over K)", lambda s: fmt(s["peer_mean_cpu"], ".2f", " s"))
    if any(sets[k].get("exact_gzip") for k in kinds):
        row("defaults: compact / exact writer, gzip bytes",
            lambda s: fmt(None if not s.get("exact_gzip") else s["default_gzip"] / s["exact_gzip"], ".2f"))
    return rows


def summary_lines(summary):
    rows = summary_table(summary)
    width = max(len(label) for label, _ in rows)
    lines = [label.ljust(width) + "  " + "  ".join(c.rjust(22) for c in cells) for label, cells in rows]
    lines += ["", "per picture: BD-PSNR dB, BD-rate %, defaults' PSNR dB / gzip KB / paths"]
    for p in summary["per_picture"]:
        lines.append(f"  {p['set']:5} {p['picture']:14} {fmt(p['bd_psnr'], '+6.2f')} "
                     f"{fmt(None if p['bd_rate'] is None else 100 * p['bd_rate'], '+6.0f')} "
                     f"{p['default_psnr']:5.1f} / {p['default_gzip'] / 1024:6.1f} / {p['default_paths']}")
    return lines


def section(summary, lines, strip):
    """The page's section, from this run alone."""
    rows = summary_table(summary)
    features = summary["features"]
    if summary["coarse"]:
        swept = "preset poster and photo, precision 2, 4, 6 and 8, speckle 4"
        if features["colors"]:
            swept += "; `--colors` 2, 3, 4, 6, 8, 16 and 32 with speckle 1 and 4"
        peer_ks = "2, 4, 8, 16 and 32"
    else:
        swept = "preset poster and photo, precision 1 to 8, speckle 1, 4 and 10"
        if features["colors"]:
            swept += "; `--colors` 2 to 64 with speckle 1, 2, 4 and 8"
        peer_ks = "2 to 32"
    out = ["## Likeness per byte: against the posterise-and-trace pipeline (bench/rate_distortion.sh)\n",
           "The peer is the pipeline people script when a tracer disappoints them: k-means to K colours "
           "(K " + peer_ks + "), potrace per colour layer, the layers stacked largest-first, each one its colour "
           "plus every layer above it, so nothing shows between them. Ours is swept over " + swept +
           ". Every document is drawn by rsvg-convert at the picture's size on white and compared with "
           "the picture on white (PSNR); bytes are gzip -9 of the text. BD figures fit PSNR over log bytes "
           "through each tool's best points (monotone cubic) and integrate over the overlap; negative "
           "BD-rate means fewer bytes for the same likeness. Means over the pictures of each set: "
           + ", ".join(f"{k} ({', '.join(v)})" for k, v in summary["pictures"].items()) + ".\n"]
    out.append("| " + " | ".join(["", *rows[0][1]]) + " |")
    out.append("|" + "---|" * (len(rows[0][1]) + 1))
    for label, cells in rows[1:]:
        out.append("| " + " | ".join([label, *cells]) + " |")
    out.append("")
    out.append("Per picture (BD-PSNR dB, BD-rate %, the defaults' PSNR dB / gzip KB / paths):\n")
    out.append("```\n" + "\n".join(lines[lines.index("") + 2:]) + "\n```\n")
    if strip:
        out.append(f"![Ours at the defaults, the pipeline at about the same bytes, the source]({strip})\n")
    return "\n".join(out) + "\n"


def make_strip(rows, sets, path):
    """Source, ours at the defaults, the pipeline at the point nearest in bytes: one row each for
    the first flat picture and the first two photographs."""
    chosen = [s for s in sets if s[0] == "flat"][:1] + [s for s in sets if s[0] == "photo"][:2]
    height = 300
    tiles = []
    for _, name, picture in chosen:
        ours = next(r for r in rows if r["picture"] == name and r["setting"] == "default")
        peer = min((r for r in rows if r["picture"] == name and r["tool"] == "pipeline"),
                   key=lambda r: abs(math.log(r["gzip"] / ours["gzip"])))
        row = []
        for svg_or_png in (ours["svg"], peer["svg"], picture):
            src = Image.open(picture)
            w = round(src.width * height / src.height)
            if svg_or_png.endswith(".svg"):
                pixels = render(svg_or_png, w, height, "white")
                row.append(Image.fromarray(pixels))
            else:
                row.append(src.convert("RGB").resize((w, height), Image.LANCZOS))
        tiles.append(row)
    total_w = max(sum(t.width for t in row) + 8 * (len(row) - 1) for row in tiles)
    strip = Image.new("RGB", (total_w, len(tiles) * (height + 8) - 8), (255, 255, 255))
    y = 0
    for row in tiles:
        x = 0
        for t in row:
            strip.paste(t, (x, y))
            x += t.width + 8
        y += height + 8
    # A palette keeps the page's image small; the renders are flat colour anyway.
    strip.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE).save(path, optimize=True)


if __name__ == "__main__":
    sys.exit(main())
