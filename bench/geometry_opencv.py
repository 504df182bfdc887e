#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""OpenCV's resize (16384 x 16384 to 11585 x 11585: INTER_NEAREST_EXACT,
INTER_LINEAR, INTER_CUBIC), rotate (90, 180, 270 clockwise) and flip of a
16384 x 16384 image of random levels, at 1 thread and at every CPU
(cv2.setNumThreads), the mean milliseconds of each. Given the path of
bench_geometry, it runs it too and prints each of ours beside OpenCV's at
the same thread count, with the ratio (1 or less wanted for scale and
rotate).

Usage: geometry_opencv.py [BENCH_GEOMETRY] [RUNS]
"""
import json
import os
import subprocess
import sys
import time

import cv2
import numpy as np

SIDE, SCALED = 16384, 11585
ours_path = sys.argv[1] if len(sys.argv) > 1 else None
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
rng = np.random.default_rng(1)
image = rng.integers(0, 256, (SIDE, SIDE), dtype=np.uint8)
cpus = len(os.sched_getaffinity(0))

cases = {
    "BM_Scale/0": lambda: cv2.resize(image, (SCALED, SCALED), interpolation=cv2.INTER_NEAREST_EXACT),
    "BM_Scale/1": lambda: cv2.resize(image, (SCALED, SCALED), interpolation=cv2.INTER_LINEAR),
    "BM_Scale/2": lambda: cv2.resize(image, (SCALED, SCALED), interpolation=cv2.INTER_CUBIC),
    "BM_Rotate/90": lambda: cv2.rotate(image, cv2.ROTATE_90_CLOCKWISE),
    "BM_Rotate/180": lambda: cv2.rotate(image, cv2.ROTATE_180),
    "BM_Rotate/270": lambda: cv2.rotate(image, cv2.ROTATE_90_COUNTERCLOCKWISE),
    "BM_Flip/0": lambda: cv2.flip(image, 1),
    "BM_Flip/1": lambda: cv2.flip(image, 0),
}
theirs = {}
for threads in (1, cpus):
    cv2.setNumThreads(threads)
    for name, run in cases.items():
        run()  # warm up
        total = 0.0
        for _ in range(runs):
            t0 = time.perf_counter()
            run()
            total += time.perf_counter() - t0
        theirs[(name, threads)] = 1000 * total / runs

ours = {}
if ours_path:
    out = subprocess.run([ours_path, "--benchmark_filter=BM_Scale|BM_Rotate|BM_Flip", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    for b in json.loads(out)["benchmarks"]:
        parts = b["name"].split("/")
        ours[("/".join(parts[:2]), int(b["threads"]))] = b["ms"]

for (name, threads), ms in theirs.items():
    line = f"{name:14s} {threads:3d} threads: opencv {ms:8.1f} ms"
    if (name, threads) in ours:
        line += f", tessoral {ours[(name, threads)]:8.1f} ms, ratio {ours[(name, threads)] / ms:.2f}"
    print(line)
