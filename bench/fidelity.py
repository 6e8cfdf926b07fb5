#!/usr/bin/python3
"""How close a traced SVG looks to the picture it was traced from.

    fidelity.py color SOURCE SVG [--render PNG]
    fidelity.py bw BILEVEL SVG [--render PNG]

The SVG is rendered by rsvg-convert at the source's size on white; the source is flattened on
white too. "color" prints the PSNR in dB over red, green and blue; "bw" thresholds the render at
half grey and prints the share of pixels whose black or white differs from the bilevel source.
Both also print the SVG's size in bytes and its number of <path elements, as JSON.
"""
import argparse
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

Image.MAX_IMAGE_PIXELS = None


def on_white(path):
    img = Image.open(path).convert("RGBA")
    white = Image.new("RGBA", img.size, (255, 255, 255, 255))
    return Image.alpha_composite(white, img).convert("RGB")


def render(svg, width, height, keep=None):
    with tempfile.TemporaryDirectory() as tmp:
        out = keep or os.path.join(tmp, "render.png")
        subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-b", "white",
                        "-o", out, svg], check=True)
        return on_white(out)


def psnr(a, b):
    diff = np.asarray(a, dtype=np.float64) - np.asarray(b, dtype=np.float64)
    mse = float(np.mean(diff * diff))
    return math.inf if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


def mismatch(bilevel, rendered):
    src = np.asarray(bilevel.convert("L")) < 128
    got = np.asarray(rendered.convert("L")) < 128
    return float(np.mean(src != got))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["color", "bw"])
    parser.add_argument("source")
    parser.add_argument("svg")
    parser.add_argument("--render", help="also keep the render here")
    args = parser.parse_args()
    source = on_white(args.source)
    rendered = render(args.svg, source.width, source.height, args.render)
    text = open(args.svg, encoding="utf-8").read()
    result = {"svg_bytes": os.path.getsize(args.svg), "paths": text.count("<path")}
    if args.mode == "color":
        result["psnr_db"] = psnr(source, rendered)
    else:
        result["mismatch"] = mismatch(source, rendered)
    json.dump(result, sys.stdout)
    print()


if __name__ == "__main__":
    main()
