#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""OpenCV's resize (16384 x 16384 to 11585 x 11585: INTER_NEAREST_EXACT,
INTER_LINEAR, INTER_CUBIC), rotate (90, 180, 270 clockwise) and flip of a
16384 x 16384 image of random levels, at 1 thread and at every CPU
(cv2.setNumThreads). Given the path of bench_geometry, it runs that too, in
rounds that alternate with OpenCV's (ours, then theirs, ROUNDS times), and
prints for each case and thread count the least time of either side over
all rounds and runs, with the ratio (0.8 or less wanted for scale, 1 or
less for rotate). On a shared machine the least times are the ones that
compare: every other figure carries whatever else ran meanwhile.

Usage: geometry_opencv.py [BENCH_GEOMETRY] [ROUNDS] [RUNS]
  ROUNDS: alternations (default 5); RUNS: timed runs of each case in a
  round on OpenCV's side (default 3; bench_geometry runs each 3 times).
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
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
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


def keep_least(table, key, ms):
    table[key] = min(table.get(key, ms), ms)


def run_theirs(theirs):
    for threads in (1, cpus):
        cv2.setNumThreads(threads)
        for name, run in cases.items():
            run()  # warm up
            for _ in range(runs):
                t0 = time.perf_counter()
                run()
                keep_least(theirs, (name, threads), 1000 * (time.perf_counter() - t0))


def run_ours(ours):
    out = subprocess.run([ours_path, "--benchmark_filter=BM_Scale|BM_Rotate|BM_Flip", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    for b in json.loads(out)["benchmarks"]:
        parts = b["name"].split("/")
        keep_least(ours, ("/".join(parts[:2]), int(b["threads"])), b.get("least_ms", b["ms"]))


theirs, ours = {}, {}
for r in range(rounds):
    if ours_path:
        run_ours(ours)
    run_theirs(theirs)
    print(f"round {r + 1} of {rounds} done", file=sys.stderr, flush=True)

print(f"least of {rounds} alternating rounds (OpenCV {runs} runs a round, tessoral 3)")
for (name, threads), ms in theirs.items():
    line = f"{name:14s} {threads:3d} threads: opencv {ms:8.1f} ms"
    if (name, threads) in ours:
        line += f", tessoral {ours[(name, threads)]:8.1f} ms, ratio {ours[(name, threads)] / ms:.2f}"
    print(line)
