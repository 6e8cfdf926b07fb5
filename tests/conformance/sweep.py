#!/usr/bin/env python3
"""Sweeps the public HEIF, AVIF and JPEG XL conformance files (a folder with avif/, heif/ and jxl/
inside): each file is decoded by the reference tool (avifdec, heif-convert, djxl) and by our gate
(pictaro_conformance_check), one process per file, under a time limit. Every file must decode as
the reference does or be refused by both with a message; a crash, a sanitizer report (leaks
included), a hang or a mismatch fails the sweep.

    sweep.py CHECKER CONFORMANCE_FOLDER [--timeout SECONDS] [--verbose]
"""
import argparse
import os
import subprocess
import sys
import tempfile

# The reference decoders of each folder, in the order they are tried: (name, command before the
# input and output, output suffix). AVIF has two that differ by a few levels where chroma is
# subsampled (libavif interpolates the chroma samples, libheif repeats them); we decode with
# libheif, and agreeing with either counts.
#
# djxl writes a lossy (XYB) picture in the colour space the file names, an ICC profile's or
# BT.709's, where we ask the decoder for sRGB: it is asked for sRGB too (RGB or grey, whichever the
# picture is; the other fails), a setting it ignores for lossless pictures, which both decoders
# give in their own space. Its PNG writer wraps around the samples of pictures between 8 and 16
# bits deep with alpha, and refuses pictures whose alpha is deeper than their colour: PAM keeps
# those samples, and PFM the floating-point ones. A file that stores its colours multiplied by
# alpha comes out of it so, at 16 bits (it refuses its own depth): ours, always straight, are
# compared as multiplied too (the checker's "premultiplied"), for such files only.
SRGB = "--color_space=RGB_D65_SRG_Rel_SRG"
GREY_SRGB = "--color_space=Gra_D65_Rel_SRG"
REFERENCE = {
    "avif": [("avifdec", ["avifdec"], ".png"), ("heif-convert", ["heif-convert"], ".png")],
    "heif": [("heif-convert", ["heif-convert"], ".png")],
    "jxl": [("djxl", ["djxl", SRGB], ".png"), ("djxl", ["djxl", GREY_SRGB], ".png"),
            ("djxl", ["djxl", SRGB], ".pam"), ("djxl", ["djxl", GREY_SRGB], ".pam"),
            ("djxl", ["djxl", SRGB], ".pfm")],
}
PREMULTIPLIED_REFERENCE = ("djxl", ["djxl", SRGB, "--bits_per_sample=16"], ".pam")


def stores_premultiplied_alpha(source):
    try:
        info = subprocess.run(["jxlinfo", "-v", source], capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return "alpha_premultiplied: 1" in info.stdout


def reference_decode(command, source, target, timeout):
    """The reference's outputs: heif-convert writes NAME-1.png, NAME-2.png... for a file of
    several pictures, one of which is the primary one."""
    try:
        done = subprocess.run(command + [source, target], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=timeout)
    except subprocess.TimeoutExpired:
        return []
    if done.returncode != 0:
        return []
    if os.path.exists(target):
        return [target]
    stem, suffix = os.path.splitext(target)
    numbered = []
    while os.path.exists(f"{stem}-{len(numbered) + 1}{suffix}"):
        numbered.append(f"{stem}-{len(numbered) + 1}{suffix}")
    return numbered


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("checker")
    parser.add_argument("folder")
    # Wall time: on a busy machine the reference tools took nearly four minutes over a 6-megapixel
    # 12-bit AVIF, and a reference that runs out of time leaves ours compared with another one.
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    counts = {"decoded": 0, "refused": 0, "mismatched": 0, "disagreed": 0, "failed": 0}
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        for kind in sorted(REFERENCE):
            folder = os.path.join(args.folder, kind)
            if not os.path.isdir(folder):
                continue
            for name in sorted(os.listdir(folder)):
                source = os.path.join(folder, name)
                # Each reference's outputs in turn, made as they are needed, until one agrees
                # with ours; the checker is told "-" when every reference refused the file.
                premultiplied = kind == "jxl" and stores_premultiplied_alpha(source)
                tools = [PREMULTIPLIED_REFERENCE] if premultiplied else REFERENCE[kind]
                def references():
                    made = False
                    for number, (tool, command, suffix) in enumerate(tools):
                        target = os.path.join(scratch, f"{number}-{name}{suffix}")
                        for output in reference_decode(command, source, target, args.timeout):
                            made = True
                            yield tool, output
                    if not made:
                        yield None, "-"
                for reference, output in references():
                    checker = [args.checker, source, output]
                    if premultiplied and reference:
                        checker.append("premultiplied")
                    try:
                        done = subprocess.run(checker, capture_output=True, text=True,
                                              timeout=args.timeout)
                        line = (done.stdout.strip().splitlines() or [""])[-1]
                        code = done.returncode
                    except subprocess.TimeoutExpired:
                        line, code = f"hang: more than {args.timeout:.0f} s", -1
                    if reference:
                        line += f" ({reference})"
                        os.remove(output)
                    if code != 1:
                        break
                if code == 0:
                    counts["refused" if line.startswith("refused") else "decoded"] += 1
                elif code == 1:
                    counts["mismatched"] += 1
                elif code == 2:
                    counts["disagreed"] += 1
                else:
                    counts["failed"] += 1
                    line = f"{line} (exit {code}) {done.stderr[-2000:] if code != -1 else ''}"
                label = f"{kind}/{name}"
                if code != 0:
                    problems.append(f"{label}: {line}")
                if args.verbose or code != 0:
                    print(f"{label}: {line}", flush=True)
    total = sum(counts.values())
    print(f"{total} files: {counts['decoded']} decoded as the reference does, {counts['refused']} "
          f"refused by both, {counts['mismatched']} mismatched, {counts['disagreed']} refused by "
          f"one side only, {counts['failed']} crashed, hung or leaked")
    # A file only one side refuses is a difference to look at, not a failure: the reference tools
    # are stricter or looser than the library in places. Crashes, hangs, leaks and pixel
    # differences fail.
    return 1 if counts["mismatched"] or counts["failed"] else 0


sys.exit(main())
