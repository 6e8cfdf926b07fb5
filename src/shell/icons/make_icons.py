#!/usr/bin/env python3
"""Renders the application icon from pictaro.svg into the committed PNGs and the .ico.

Run by hand after editing the drawing (needs rsvg-convert). The .ico holds every size as a PNG
image, 32 bits per pixel, which Windows accepts from Vista on."""
import pathlib
import struct
import subprocess

SIZES = [16, 32, 48, 64, 128, 256]
here = pathlib.Path(__file__).resolve().parent

images = []
for size in SIZES:
    png = here / f"icon-{size}.png"
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), str(here / "pictaro.svg"),
                    "-o", str(png)], check=True)
    images.append((size, png.read_bytes()))

header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries = b""
for size, data in images:
    side = 0 if size == 256 else size  # 0 stands for 256 in the directory entry
    entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
(here / "pictaro.ico").write_bytes(header + entries + b"".join(data for _, data in images))
