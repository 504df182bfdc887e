#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The textbook lowpass filter against OpenCV's 3 x 3 blur and against the
classic filter: runs bench_textbook (path as the first argument), times
cv2.blur on the same sizes at the same thread counts (least of RUNS), and
prints each time and the ratios textbook / blur (0.3 or less wanted at
every CPU) and textbook / classic (1.2 or less wanted).

Usage: textbook_opencv.py BENCH_TEXTBOOK [RUNS] [SIDE...]
"""
import subprocess
import sys
import time

import cv2
import numpy as np

binary = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
sides = [int(s) for s in sys.argv[3:]] or [8192, 16384]
lines = subprocess.run([binary, str(runs)] + [str(s) for s in sides], check=True, capture_output=True,
                       text=True).stdout.split()
ours = {}
for i in range(0, len(lines), 4):
    name, side, threads, ms = lines[i:i + 4]
    ours[(name, int(side), int(threads))] = float(ms)
print(f"{'side':>6} {'threads':>7} {'textbook ms':>12} {'classic ms':>11} {'cv2.blur ms':>12} "
      f"{'x blur':>7} {'x classic':>10}")
for side in sides:
    rng = np.random.default_rng(1)
    image = rng.integers(0, 256, (side, side), dtype=np.uint8)
    out = np.empty_like(image)
    for threads in sorted({t for (_, s, t) in ours if s == side}):
        cv2.setNumThreads(threads)
        cv2.blur(image, (3, 3), dst=out)
        best = 1e9
        for _ in range(runs):
            t0 = time.perf_counter()
            cv2.blur(image, (3, 3), dst=out)
            best = min(best, time.perf_counter() - t0)
        blur = best * 1e3
        textbook = ours[("textbook", side, threads)]
        classic = ours[("classic", side, threads)]
        print(f"{side:>6} {threads:>7} {textbook:>12.1f} {classic:>11.1f} {blur:>12.1f} "
              f"{textbook / blur:>7.3f} {textbook / classic:>10.3f}")
