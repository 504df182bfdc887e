#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessoral-cli's image calculator against numpy: every operation, limited
(clip) and rescaled, on random images and on images whose results hit the
ends (equal images, a flat image, two levels), at odd sizes and one large
enough for several threads, with a gray and a colour second image (taken by
its luma). A second image of another size is refused and nothing written.

The definitions held here: add a + b, subtract a - b, difference
128 + a - b, absdiff |a - b|, average (a + b) / 2, multiply a b / 255, and
min, max, and, or, xor, each rounded half up and limited to 0 to 255; or
rescaled: (v - lo) / (hi - lo) of 0 to 255 rounded half up, v the exact
result, lo and hi its lowest and highest (difference: -M to M, M the largest
|a - b|), and a result of one value left as the limited one.

Usage: calc_interop.py TESSORAL_CLI
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from pgm_files import read_pgm

CLI = os.path.abspath(sys.argv[1])
OPS = ["add", "subtract", "difference", "absdiff", "average", "multiply", "min", "max", "and", "or", "xor"]


def write_pnm(path, image):
    h, w = image.shape[:2]
    magic = b"P6" if image.ndim == 3 else b"P5"
    with open(path, "wb") as f:
        f.write(b"%s\n%d %d\n255\n" % (magic, w, h))
        f.write(np.ascontiguousarray(image, dtype=np.uint8).tobytes())


def limited(op, a, b):
    return {
        "add": np.minimum(a + b, 255),
        "subtract": np.maximum(a - b, 0),
        "difference": np.clip(a - b + 128, 0, 255),
        "absdiff": np.abs(a - b),
        "average": (a + b + 1) // 2,
        "multiply": (2 * a * b + 255) // 510,
        "min": np.minimum(a, b),
        "max": np.maximum(a, b),
        "and": a & b,
        "or": a | b,
        "xor": a ^ b,
    }[op]


def exact(op, a, b):
    return {"add": a + b, "subtract": a - b, "difference": a - b, "average": a + b, "multiply": a * b}.get(
        op, limited(op, a, b))


def expected(op, rng_mode, a8, b8):
    a = a8.astype(np.int64)
    b = b8.astype(np.int64)
    if rng_mode == "clip":
        return limited(op, a, b).astype(np.uint8)
    v = exact(op, a, b)
    lo, hi = int(v.min()), int(v.max())
    if lo == hi:
        return limited(op, a, b).astype(np.uint8)
    start, span = lo, hi - lo
    if op == "difference":
        most = max(-lo, hi)
        start, span = -most, 2 * most
    return ((2 * (v - start) * 255 + span) // (2 * span)).astype(np.uint8)


def main():
    rng = np.random.default_rng(29)
    failures = 0
    cases = 0
    with tempfile.TemporaryDirectory(prefix="tessoral-calc-") as work:
        first = os.path.join(work, "a.pgm")
        second = os.path.join(work, "b.pnm")
        result = os.path.join(work, "out.pgm")
        pairs = []
        for h, w in [(1, 1), (37, 53), (3, 4099), (523, 701)]:
            pairs.append((f"{w} x {h} random", rng.integers(0, 256, (h, w), np.uint8),
                          rng.integers(0, 256, (h, w), np.uint8)))
        same = rng.integers(0, 256, (41, 17), np.uint8)
        pairs.append(("equal images", same, same.copy()))
        pairs.append(("flat and random", np.full((9, 31), 200, np.uint8), rng.integers(0, 256, (9, 31), np.uint8)))
        pairs.append(("two levels", np.where(rng.random((19, 23)) < 0.5, 0, 255).astype(np.uint8),
                      np.where(rng.random((19, 23)) < 0.5, 0, 255).astype(np.uint8)))
        pairs.append(("narrow range", rng.integers(100, 110, (15, 15), np.uint8), rng.integers(98, 103, (15, 15), np.uint8)))
        colour = rng.integers(0, 256, (13, 27, 3), np.uint8)
        wide = colour.astype(np.int64)
        luma = (299 * wide[..., 0] + 587 * wide[..., 1] + 114 * wide[..., 2] + 500) // 1000
        for name, a, b in pairs + [("colour second image", rng.integers(0, 256, (13, 27), np.uint8), colour)]:
            write_pnm(first, a)
            write_pnm(second, b)
            b_values = luma.astype(np.uint8) if b.ndim == 3 else b
            for op in OPS:
                for mode in ("clip", "rescale"):
                    cases += 1
                    operation = f"calc:op={op},with={second},range={mode}"
                    run = subprocess.run([CLI, "apply", first, result, operation], capture_output=True, text=True)
                    what = f"{name}, {op}, {mode}"
                    if run.returncode != 0:
                        print(f"FAIL {what}: {run.stderr.strip()}")
                        failures += 1
                        continue
                    got = read_pgm(result)
                    want = expected(op, mode, a, b_values)
                    if not np.array_equal(got, want):
                        print(f"FAIL {what}: {int(np.sum(got != want))} pixels differ")
                        failures += 1
        # A second image of another size: refused, nothing written.
        cases += 1
        write_pnm(first, rng.integers(0, 256, (10, 12), np.uint8))
        write_pnm(second, rng.integers(0, 256, (12, 10), np.uint8))
        if os.path.exists(result):
            os.remove(result)
        run = subprocess.run([CLI, "apply", first, result, f"calc:op=add,with={second}"], capture_output=True,
                             text=True)
        if run.returncode != 1 or "same size" not in run.stderr or os.path.exists(result):
            print(f"FAIL another size: status {run.returncode}, {run.stderr.strip()}")
            failures += 1
    print(f"{cases - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
