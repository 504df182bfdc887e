#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""OpenCV's CLAHE (clip 40, 8 x 8 tiles) on a 16384 x 16384 image of random
levels, at 1 thread and at every CPU, each run timed next to a one-thread
copy of the same bytes, as bench_level_ops times BM_Clahe: prints the mean
milliseconds and the ratio x_memcpy to set beside it.

Usage: clahe_opencv.py [SIDE] [RUNS]
"""
import os
import sys
import time

import cv2
import numpy as np

side = int(sys.argv[1]) if len(sys.argv) > 1 else 16384
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
rng = np.random.default_rng(1)
image = rng.integers(0, 256, (side, side), dtype=np.uint8)
copy = np.empty_like(image)
clahe = cv2.createCLAHE(clipLimit=40, tileGridSize=(8, 8))
cpus = len(os.sched_getaffinity(0))
for threads in (1, cpus):
    cv2.setNumThreads(threads)
    clahe.apply(image)  # warm up
    op = memcpy = 0.0
    for _ in range(runs):
        t0 = time.perf_counter()
        np.copyto(copy, image)
        t1 = time.perf_counter()
        clahe.apply(image)
        t2 = time.perf_counter()
        memcpy += t1 - t0
        op += t2 - t1
    print(f"opencv clahe {side} x {side}, {threads} threads: {1000 * op / runs:.1f} ms, x_memcpy {op / memcpy:.3f}")
