#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessoral-cli's flip, rotate and scale against numpy and OpenCV, on every
kind of image the program holds (8-bit gray with the identity ramp, 8-bit
palette, 8-bit palette of grays, 4-bit and 1-bit palette, 24-bit colour) at
odd sizes (1 x 1, 3 x 5000, 4099 x 3, odd by odd, one large enough for
several threads).

- flip:h, flip:v, rotate:90|180|270 and scale with method=nearest must give
  numpy's np.fliplr, np.flipud, np.rot90(a, -k) and the half-pixel nearest
  pick floor((2x + 1) W / 2w) exactly: the same indices, bit depth and
  colour table.
- scale with method=bilinear or bicubic must be within one level of
  cv2.resize(..., INTER_LINEAR or INTER_CUBIC) of what the pixels show (a
  palette image by its colours; a table of grays gives an 8-bit gray image).

Run with TESSORAL_THREADS set to 1, 2 and more (tests/CMakeLists.txt).

Usage: geometry_interop.py TESSORAL_CLI
"""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bmp_files import read_bmp, write_bmp  # noqa: E402

CLI = os.path.abspath(sys.argv[1])
GRAY_RAMP = [(i, i, i) for i in range(256)]


def kinds(rng, h, w):
    y, x = np.mgrid[0:h, 0:w]
    smooth = np.clip(128 + 90 * np.sin(x / 7.0 + y / 11.0) + rng.normal(0, 25, (h, w)), 0, 255).astype(np.uint8)
    colours = [tuple(int(v) for v in c) for c in rng.integers(0, 256, (256, 3))]
    yield "gray8", 8, smooth, GRAY_RAMP
    yield "palette8", 8, rng.integers(0, 256, (h, w), dtype=np.uint8), colours
    yield "palette8-grays", 8, smooth, [(255 - i, 255 - i, 255 - i) for i in range(256)]
    yield "palette4", 4, rng.integers(0, 16, (h, w), dtype=np.uint8), colours[:16]
    yield "palette1", 1, (smooth > 128).astype(np.uint8), [(0, 0, 0), (255, 255, 255)]
    rgb = np.stack([smooth, np.roll(smooth, 3, axis=1), 255 - smooth], axis=2)
    yield "rgb24", 24, rgb, None


def nearest(a, h, w):
    H, W = a.shape[:2]
    rows = (2 * np.arange(h) + 1) * H // (2 * h)
    cols = (2 * np.arange(w) + 1) * W // (2 * w)
    return a[rows][:, cols]


def shown(bits, pixels, palette):
    """What the pixels show: levels of a gray ramp, else colours."""
    if bits == 24:
        return pixels, False
    table = np.array(palette + [(0, 0, 0)] * (256 - len(palette)), np.uint8)
    if all(r == g == b for r, g, b in table):
        return table[pixels][..., 0], True
    return table[pixels], False


def main():
    rng = np.random.default_rng(23)
    sizes = [(1, 1), (5000, 3), (3, 4099), (53, 37), (523, 701)]  # (height, width)
    failures = 0
    cases = 0
    with tempfile.TemporaryDirectory(prefix="tessoral-geometry-") as work:
        source = os.path.join(work, "in.bmp")
        result = os.path.join(work, "out.bmp")

        def run(operation):
            done = subprocess.run([CLI, "apply", source, result, operation], capture_output=True, text=True)
            if done.returncode != 0:
                return None, done.stderr.strip()
            return read_bmp(result), ""

        for h, w in sizes:
            targets = [(max(1, h // 3), max(1, w // 2)), (min(h * 2 + 1, 9001), min(w + 3, 9001)), (7, 5)]
            for kind, bits, pixels, palette in kinds(rng, h, w):
                write_bmp(source, bits, pixels, palette)
                moves = {
                    "flip:h": np.fliplr(pixels),
                    "flip:v": np.flipud(pixels),
                    "rotate:90": np.rot90(pixels, -1),
                    "rotate:180": np.rot90(pixels, -2),
                    "rotate:270": np.rot90(pixels, -3),
                }
                for th, tw in targets:
                    moves[f"scale:w={tw},h={th},method=nearest"] = nearest(pixels, th, tw)
                for operation, expected in moves.items():
                    cases += 1
                    what = f"{w} x {h} {kind}, {operation}"
                    got, error = run(operation)
                    if got is None:
                        print(f"FAIL {what}: {error}")
                        failures += 1
                        continue
                    got_bits, got_palette, got_pixels = got
                    if got_bits != bits or (palette is not None and got_palette[:len(palette)] != palette):
                        print(f"FAIL {what}: {got_bits} bits, colour table changed")
                        failures += 1
                    elif got_pixels.shape != expected.shape or not np.array_equal(got_pixels, expected):
                        diff = "shape" if got_pixels.shape != expected.shape else int(np.sum(got_pixels != expected))
                        print(f"FAIL {what}: {diff} differ")
                        failures += 1
                view, gray = shown(bits, pixels, palette)
                for th, tw in targets:
                    for method, flag in (("bilinear", cv2.INTER_LINEAR), ("bicubic", cv2.INTER_CUBIC)):
                        cases += 1
                        operation = f"scale:w={tw},h={th},method={method}"
                        what = f"{w} x {h} {kind}, {operation}"
                        expected = cv2.resize(view, (tw, th), interpolation=flag)
                        got, error = run(operation)
                        if got is None:
                            print(f"FAIL {what}: {error}")
                            failures += 1
                            continue
                        got_bits, got_palette, got_pixels = got
                        want_bits = 8 if gray else 24
                        if got_bits != want_bits or (gray and got_palette != GRAY_RAMP):
                            print(f"FAIL {what}: {got_bits} bits, not {want_bits}")
                            failures += 1
                            continue
                        worst = int(np.max(np.abs(got_pixels.astype(int) - expected.astype(int))))
                        if got_pixels.shape != expected.shape or worst > 1:
                            print(f"FAIL {what}: off by up to {worst}")
                            failures += 1
    print(f"{cases - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
