#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The spatial filters against OpenCV and the Gaussian against libvips, on an
8192 x 8192 image of random levels, at 1 thread and at every CPU.

OpenCV: runs bench_spatial (the program's filters, in process) one case at
a time, each case alternating with OpenCV's own function on the same image
(medianBlur, blur, GaussianBlur, erode, dilate, Sobel x and y plus
magnitude; cv2.setNumThreads, the output array made once), and takes the
least time of each side over the rounds (bench_spatial's least of its
iterations, OpenCV's least of as many calls).

libvips: whole commands on the same image as a PGM file, PGM in and PGM
out: `tessoral-cli apply IN OUT gaussian:sigma=S` against `vips gaussblur
IN OUT S`, with vips' mask as wide as the program's (min-ampl just below
exp(-r^2 / (2 S^2)) for its radius r = ceil(3 S): 13 taps at sigma 2, 49
at 8) in vips' own integer precision (its default and its fastest). One
thread is one CPU for both (TESSORAL_THREADS=1, VIPS_CONCURRENCY=1), all
threads every CPU; the two alternate, least of the rounds.

Prints each time in milliseconds, the ratio program / peer (at most 1 is
the goal) and how much faster all threads are than one.

Usage: spatial_opencv.py BUILD/bench/bench_spatial [ROUNDS [OPERATION ...]]
  ROUNDS: alternating rounds (default 5); OPERATION: median, mean,
  gaussian, min, max, sobel or vips (default all). tessoral-cli is taken
  from the build folder above bench_spatial.
"""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

import cv2
import numpy as np

SIDE = 8192
bench = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
wanted = set(sys.argv[3:]) or {"median", "mean", "gaussian", "min", "max", "sobel", "vips"}
cli = os.path.join(os.path.dirname(os.path.dirname(bench)), "tessoral-cli")
all_cpus = sorted(os.sched_getaffinity(0))
cpus = len(all_cpus)
OPS = {0: "median", 1: "mean", 2: "gaussian", 3: "min", 4: "max", 5: "sobel"}

rng = np.random.default_rng(1)
image = rng.integers(0, 256, (SIDE, SIDE), dtype=np.uint8)
out = np.empty_like(image)


def sobel(im):
    gx = cv2.Sobel(im, cv2.CV_32F, 1, 0, borderType=cv2.BORDER_REPLICATE)
    gy = cv2.Sobel(im, cv2.CV_32F, 0, 1, borderType=cv2.BORDER_REPLICATE)
    return cv2.magnitude(gx, gy)


def peer(op, size):
    element = np.ones((size, size), np.uint8)
    return {
        "median": lambda: cv2.medianBlur(image, size, dst=out),
        "mean": lambda: cv2.blur(image, (size, size), dst=out, borderType=cv2.BORDER_REPLICATE),
        "gaussian": lambda: cv2.GaussianBlur(image, (2 * int(np.ceil(3 * size)) + 1,) * 2, size, dst=out,
                                             borderType=cv2.BORDER_REPLICATE),
        "min": lambda: cv2.erode(image, element, dst=out, borderType=cv2.BORDER_REPLICATE),
        "max": lambda: cv2.dilate(image, element, dst=out, borderType=cv2.BORDER_REPLICATE),
        "sobel": lambda: sobel(image),
    }[op]


def ours(name):
    """bench_spatial's least time of the case `name` (milliseconds)."""
    done = subprocess.run([bench, "--benchmark_format=json", f"--benchmark_filter=^{name}$"],
                          capture_output=True, text=True, check=True)
    return min(b["least_ms"] for b in json.loads(done.stdout)["benchmarks"])


def theirs(run, calls):
    run()
    least = math.inf
    for _ in range(calls):
        t0 = time.perf_counter()
        run()
        least = min(least, time.perf_counter() - t0)
    return 1000 * least


one = {}


def row(name, threads, mine, peer_ms):
    """One line of a table, as soon as it is measured: the ratio and the
    scaling of each side from one thread (measured first) to all."""
    if threads == 1:
        one[name] = (mine, peer_ms)
    scale = one[name][0] / mine if name in one else 1
    peer_scale = one[name][1] / peer_ms if name in one else 1
    print(f"{name:<14}{threads:>8}{mine:>10.1f}{peer_ms:>10.1f}{mine / peer_ms:>8.2f}{scale:>8.2f}"
          f"{peer_scale:>12.2f}", flush=True)


def opencv():
    listed = subprocess.run([bench, "--benchmark_list_tests"], capture_output=True, text=True, check=True)
    cases = []
    for name in listed.stdout.split():
        op, size, threads = (int(a) for a in name.split("/")[1:4])
        if OPS[op] in wanted:
            cases.append((OPS[op], size, threads or cpus, name))
    if not cases:
        return
    print(f"{SIDE} x {SIDE}, {cpus} CPUs; milliseconds, least of {rounds} alternating rounds")
    print(f"{'operation':<14}{'threads':>8}{'program':>10}{'OpenCV':>10}{'ratio':>8}{'x one':>8}{'peer x one':>12}",
          flush=True)
    for op, size, threads, name in sorted(cases, key=lambda c: (list(OPS.values()).index(c[0]), c[1], c[2])):
        cv2.setNumThreads(threads)
        run = peer(op, size)
        mine = peer_ms = math.inf
        for _ in range(rounds):
            mine = min(mine, ours(name))
            peer_ms = min(peer_ms, theirs(run, 3))
        row(f"{op} {'sigma ' if op == 'gaussian' else ''}{size}", threads, mine, peer_ms)
    cv2.setNumThreads(cpus)


def whole(argv, env, affinity):
    t0 = time.perf_counter()
    subprocess.run(argv, env=dict(os.environ, **env), check=True, stdout=subprocess.DEVNULL,
                   preexec_fn=lambda: os.sched_setaffinity(0, affinity))
    return 1000 * (time.perf_counter() - t0)


def vips():
    if "vips" not in wanted or not shutil.which("vips") or not os.access(cli, os.X_OK):
        return
    with tempfile.TemporaryDirectory(prefix="tessoral-gaussblur-") as work:
        source = os.path.join(work, "in.pgm")
        with open(source, "wb") as f:
            f.write(b"P5\n%d %d\n255\n" % (SIDE, SIDE) + image.tobytes())
        print(f"\nwhole commands, {SIDE} x {SIDE} PGM to PGM; milliseconds, least of {rounds} alternating rounds")
        print(f"{'gaussblur':<14}{'threads':>8}{'program':>10}{'vips':>10}{'ratio':>8}{'x one':>8}{'peer x one':>12}",
              flush=True)
        for sigma in (2, 8):
            r = math.ceil(3 * sigma)
            ampl = 0.999 * math.exp(-r * r / (2 * sigma * sigma))
            for threads, affinity in ((1, {all_cpus[0]}), (cpus, set(all_cpus))):
                mine = peer_ms = math.inf
                for _ in range(rounds):
                    mine = min(mine, whole([cli, "apply", source, os.path.join(work, "t.pgm"), f"gaussian:sigma={sigma}"],
                                           {"TESSORAL_THREADS": str(threads)}, affinity))
                    peer_ms = min(peer_ms, whole(["vips", "gaussblur", source, os.path.join(work, "v.pgm"), str(sigma),
                                                  "--min-ampl", f"{ampl:.6g}", "--precision", "integer"],
                                                 {"VIPS_CONCURRENCY": str(threads)}, affinity))
                row(f"gaussblur {sigma}", threads, mine, peer_ms)


opencv()
vips()
