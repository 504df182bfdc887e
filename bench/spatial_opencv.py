#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The spatial filters against OpenCV on an 8192 x 8192 image of random
levels, at 1 thread and at every CPU: runs bench_spatial (the program's
filters), times OpenCV's medianBlur, blur, GaussianBlur, erode, dilate and
Sobel x and y plus magnitude (cv2.setNumThreads) on the same size, and
prints each one's milliseconds, the ratio program / OpenCV (at most 1 is
the goal) and how much faster all threads are than one.

Usage: spatial_opencv.py BUILD/bench/bench_spatial [RUNS]
"""
import json
import os
import subprocess
import sys
import time

import cv2
import numpy as np

SIDE = 8192
bench = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
cpus = len(os.sched_getaffinity(0))
OPS = {0: "median", 1: "mean", 2: "gaussian", 3: "min", 4: "max", 5: "sobel"}

done = subprocess.run([bench, "--benchmark_format=json"], capture_output=True, text=True, check=True)
ours = {}
for b in json.loads(done.stdout)["benchmarks"]:
    op, size, threads = (int(a) for a in b["name"].split("/")[1:4])
    ours[(OPS[op], size, threads or cpus)] = b["real_time"]

rng = np.random.default_rng(1)
image = rng.integers(0, 256, (SIDE, SIDE), dtype=np.uint8)


def sobel(im):
    gx = cv2.Sobel(im, cv2.CV_32F, 1, 0, borderType=cv2.BORDER_REPLICATE)
    gy = cv2.Sobel(im, cv2.CV_32F, 0, 1, borderType=cv2.BORDER_REPLICATE)
    return cv2.magnitude(gx, gy)


def peer(op, size):
    element = np.ones((size, size), np.uint8)
    return {
        "median": lambda: cv2.medianBlur(image, size),
        "mean": lambda: cv2.blur(image, (size, size), borderType=cv2.BORDER_REPLICATE),
        "gaussian": lambda: cv2.GaussianBlur(image, (2 * int(np.ceil(3 * size)) + 1,) * 2, size,
                                             borderType=cv2.BORDER_REPLICATE),
        "min": lambda: cv2.erode(image, element, borderType=cv2.BORDER_REPLICATE),
        "max": lambda: cv2.dilate(image, element, borderType=cv2.BORDER_REPLICATE),
        "sobel": lambda: sobel(image),
    }[op]


print(f"{SIDE} x {SIDE}, {cpus} CPUs; milliseconds, mean of {runs}")
print(f"{'operation':<14}{'threads':>8}{'program':>10}{'OpenCV':>10}{'ratio':>8}{'x one':>8}{'OpenCV x one':>14}")
one = {}
for (op, size, threads) in sorted(ours, key=lambda k: (list(OPS.values()).index(k[0]), k[1], k[2])):
    cv2.setNumThreads(threads)
    run = peer(op, size)
    run()
    t = 0.0
    for _ in range(runs):
        t0 = time.perf_counter()
        run()
        t += time.perf_counter() - t0
    theirs = 1000 * t / runs
    mine = ours[(op, size, threads)]
    if threads == 1:
        one[(op, size)] = (mine, theirs)
    scale = one[(op, size)][0] / mine if (op, size) in one else 1
    peer_scale = one[(op, size)][1] / theirs if (op, size) in one else 1
    name = f"{op} {'sigma ' if op == 'gaussian' else ''}{size}"
    print(f"{name:<14}{threads:>8}{mine:>10.1f}{theirs:>10.1f}{mine / theirs:>8.2f}{scale:>8.2f}{peer_scale:>14.2f}")
