#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessoral-cli's morph against OpenCV byte for byte: erode, dilate, open
and close as cv2.erode, cv2.dilate and cv2.morphologyEx with
cv2.getStructuringElement(MORPH_RECT, MORPH_CROSS or MORPH_ELLIPSE) of the
same odd size and OpenCV's default border, boundary as the image minus
cv2.erode, on two-level images (a threshold's result) and on gray ones, at
odd sizes. The element itself, seen by dilating one bright pixel, must be
the numpy square and cross and OpenCV's ellipse.

Usage: morph_interop.py TESSORAL_CLI
"""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from calc_interop import read_pgm, write_pnm  # noqa: E402

CLI = os.path.abspath(sys.argv[1])
SHAPES = {"square": cv2.MORPH_RECT, "cross": cv2.MORPH_CROSS, "disk": cv2.MORPH_ELLIPSE}


def reference(op, image, kernel):
    if op == "erode":
        return cv2.erode(image, kernel)
    if op == "dilate":
        return cv2.dilate(image, kernel)
    if op == "open":
        return cv2.morphologyEx(image, cv2.MORPH_OPEN, kernel)
    if op == "close":
        return cv2.morphologyEx(image, cv2.MORPH_CLOSE, kernel)
    return cv2.subtract(image, cv2.erode(image, kernel))


def numpy_element(shape, k):
    if shape == "square":
        return np.ones((k, k), np.uint8)
    if shape == "cross":
        e = np.zeros((k, k), np.uint8)
        e[k // 2, :] = 1
        e[:, k // 2] = 1
        return e
    return None


def main():
    rng = np.random.default_rng(31)
    failures = 0
    cases = 0
    with tempfile.TemporaryDirectory(prefix="tessoral-morph-") as work:
        source = os.path.join(work, "in.pgm")
        result = os.path.join(work, "out.pgm")

        def run(operation):
            done = subprocess.run([CLI, "apply", source, result, operation], capture_output=True, text=True)
            return (read_pgm(result), "") if done.returncode == 0 else (None, done.stderr.strip())

        # The elements, seen by dilating one bright pixel.
        for shape, flag in SHAPES.items():
            for k in (1, 3, 5, 7, 9, 11, 15, 21, 31, 45):
                cases += 1
                image = np.zeros((k + 4, k + 4), np.uint8)
                image[k // 2 + 2, k // 2 + 2] = 255
                write_pnm(source, image)
                got, error = run(f"morph:op=dilate,element={shape},size={k}")
                want = cv2.getStructuringElement(flag, (k, k))
                mine = numpy_element(shape, k)
                seen = None if got is None else (got[2:k + 2, 2:k + 2] // 255)
                if seen is None or not np.array_equal(seen, want) or (mine is not None and not np.array_equal(seen, mine)):
                    print(f"FAIL element {shape} {k}: {error or seen}")
                    failures += 1

        sizes = [(1, 1), (5000, 3), (3, 4099), (37, 53), (523, 701)]
        for h, w in sizes:
            y, x = np.mgrid[0:h, 0:w]
            blobs = cv2.GaussianBlur(rng.random((h, w)).astype(np.float32), (0, 0), 3)
            two = np.where(blobs > np.median(blobs), 255, 0).astype(np.uint8)
            gray = np.clip(128 + 80 * np.sin(x / 5.0) * np.cos(y / 7.0) + rng.normal(0, 30, (h, w)), 0, 255).astype(np.uint8)
            for kind, image in (("two-level", two), ("gray", gray)):
                write_pnm(source, image)
                for shape, flag in SHAPES.items():
                    for k in ((1, 3, 5, 9) if h * w < 100000 else (3, 7)):
                        kernel = cv2.getStructuringElement(flag, (k, k))
                        for op in ("erode", "dilate", "open", "close", "boundary"):
                            cases += 1
                            what = f"{w} x {h} {kind}, {op} {shape} {k}"
                            got, error = run(f"morph:op={op},element={shape},size={k}")
                            want = reference(op, image, kernel)
                            if got is None or not np.array_equal(got, want):
                                print(f"FAIL {what}: {error or int(np.sum(got != want))} differ")
                                failures += 1
        cases += 1
        run_even = subprocess.run([CLI, "apply", source, result, "morph:size=4"], capture_output=True, text=True)
        if run_even.returncode != 2 or "odd" not in run_even.stderr:
            print(f"FAIL even size: {run_even.returncode} {run_even.stderr.strip()}")
            failures += 1
    print(f"{cases - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
