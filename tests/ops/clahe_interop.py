#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessoral-cli's clahe against OpenCV's CLAHE: for images of several sizes
(multiples of the grid and not, smaller than the grid, a single pixel),
kinds (smooth with noise, uniform noise, flat, two levels, a dark photograph
with few levels) and clip limits (0 for none, below 1, OpenCV's 40, and
above any count), the tool's output must equal
cv2.createCLAHE(clip, (tiles, tiles)).apply(image) byte for byte. Counts and
prints the pixels that differ for each case that fails.

Usage: clahe_interop.py TESSORAL_CLI
"""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np
from pgm_files import write_pgm, read_pgm

CLI = os.path.abspath(sys.argv[1])


def images(rng, h, w):
    y, x = np.mgrid[0:h, 0:w]
    smooth = 128 + 70 * np.sin(x / 9.0) * np.cos(y / 13.0) + rng.normal(0, 18, (h, w))
    dark = 40 + 30 * np.sin((x + 2 * y) / 17.0) + rng.normal(0, 6, (h, w))
    return {
        "smooth": np.clip(smooth, 0, 255).astype(np.uint8),
        "noise": rng.integers(0, 256, (h, w), dtype=np.uint8),
        "flat": np.full((h, w), 77, np.uint8),
        "two-level": np.where(rng.random((h, w)) < 0.3, 20, 200).astype(np.uint8),
        "dark": (np.clip(dark, 0, 255).astype(np.uint8) // 4) * 4,
    }


def main():
    rng = np.random.default_rng(19)
    sizes = [(64, 64), (240, 320), (101, 203), (37, 53), (7, 5), (2, 9), (1, 1), (512, 509), (1031, 1100)]
    settings = [(8, 40), (8, 0), (8, 1), (8, 0.3), (1, 2.5), (1, 0), (3, 4), (2, 1000), (11, 40), (64, 2)]
    failures = 0
    cases = 0
    with tempfile.TemporaryDirectory(prefix="tessoral-clahe-") as work:
        source = os.path.join(work, "in.pgm")
        result = os.path.join(work, "out.pgm")
        for h, w in sizes:
            for kind, image in images(rng, h, w).items():
                write_pgm(source, image)
                for tiles, clip in settings:
                    if (h > 600 or kind in ("flat", "two-level")) and (tiles, clip) not in [(8, 40), (11, 40), (1, 0)]:
                        continue
                    cases += 1
                    what = f"{w} x {h} {kind}, tiles {tiles}, clip {clip}"
                    run = subprocess.run([CLI, "apply", source, result, f"clahe:tiles={tiles},clip={clip}"],
                                         capture_output=True, text=True)
                    if run.returncode != 0:
                        failures += 1
                        print(f"FAIL: {what}: tessoral-cli: {run.stderr.strip()}")
                        continue
                    got = read_pgm(result)
                    want = cv2.createCLAHE(clipLimit=clip, tileGridSize=(tiles, tiles)).apply(image)
                    differ = int(np.count_nonzero(got != want))
                    if differ:
                        failures += 1
                        worst = int(np.abs(got.astype(int) - want.astype(int)).max())
                        print(f"FAIL: {what}: {differ} of {h * w} pixels differ, by up to {worst}")
    print(f"{cases - failures} of {cases} cases equal OpenCV's bytes")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
