#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""TIFF in and out: `tessoral-cli apply IN.tif OUT.tif negate` against
libvips (`vips invert`) and ImageMagick (`convert -negate`) on gray images of
8192 x 8192 and 16384 x 16384, uncompressed, LZW and deflate with the
horizontal predictor (each keeping the compression it read), at one thread
and at all threads. The one-thread rounds run every tool on the same single
core (taskset), since libvips writes from a thread of its own even when told
to compute on one. Prints the median of the rounds for each tool, the ratio
of tessoral to the fastest peer, and tessoral's peak memory against its
budget of 1.1 x the image's bytes + 32 MB.

usage: tiff_io.py PATH-TO-tessoral-cli [--sizes 8192,16384] [--rounds 3] [--no-magick]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

COMPRESSIONS = {  # name: (vips option, ImageMagick -compress)
    "none": ("compression=none", "None"),
    "lzw": ("compression=lzw", "LZW"),
    "deflate": ("compression=deflate,predictor=horizontal", "Zip"),
}


ONE_CORE = []


def timed(argv, env):
    """Seconds and peak resident KiB of one run."""
    if env.get("TESSORAL_THREADS") == "1":
        argv = ONE_CORE + argv
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.monotonic() - start
    if status != 0:
        raise RuntimeError(f"{' '.join(argv)} failed: {proc.stderr.read().decode(errors='replace')[:300]}")
    return seconds, usage.ru_maxrss


def peer(argv, env):
    """A peer's seconds, or None when it refuses (ImageMagick's policy caps
    the image size)."""
    try:
        return timed(argv, env)[0]
    except RuntimeError:
        return None


def environment(threads):
    env = dict(os.environ)
    if threads == 1:
        env.update(TESSORAL_THREADS="1", VIPS_CONCURRENCY="1", MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1")
    return env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--sizes", default="8192,16384")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--no-magick", action="store_true")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if shutil.which("taskset"):
        ONE_CORE.extend(["taskset", "-c", str(min(os.sched_getaffinity(0)))])
    vips = shutil.which("vips")
    magick = None if args.no_magick else shutil.which("convert")
    tmp = tempfile.mkdtemp(prefix="tessoral-tiff-bench-")
    failures = 0
    try:
        print(f"{'size':>6} {'compression':12} {'threads':>7} {'tessoral':>9} {'vips':>8} {'convert':>8} "
              f"{'ratio':>6} {'peak MB':>8} {'budget':>7}")
        for size in (int(s) for s in args.sizes.split(",")):
            image_bytes = size * size
            budget_kib = (1.1 * image_bytes + 32 * 1024 * 1024) / 1024
            # A photograph-like gray image: smoothed noise.
            source = os.path.join(tmp, f"source{size}.v")
            subprocess.run(["vips", "gaussnoise", os.path.join(tmp, "n.v"), str(size), str(size),
                            "--mean", "128", "--sigma", "40"], check=True)
            subprocess.run(["vips", "gaussblur", os.path.join(tmp, "n.v"), os.path.join(tmp, "b.v"), "1.5"], check=True)
            subprocess.run(["vips", "cast", os.path.join(tmp, "b.v"), source, "uchar"], check=True)
            for name, (vips_option, magick_option) in COMPRESSIONS.items():
                src = os.path.join(tmp, f"in{size}_{name}.tif")
                subprocess.run(["vips", "copy", source, f"{src}[{vips_option}]"], check=True)
                out = os.path.join(tmp, "out.tif")
                for threads in (1, 0):
                    env = environment(threads)
                    runs = {"tessoral": [], "vips": [], "convert": []}
                    peak = 0
                    for _ in range(args.rounds):
                        seconds, rss = timed([cli, "apply", src, out, "negate"], env)
                        runs["tessoral"].append(seconds)
                        peak = max(peak, rss)
                        if vips:
                            runs["vips"].append(peer([vips, "invert", src, f"{out}[{vips_option}]"], env))
                        if magick:
                            runs["convert"].append(peer([magick, src, "-negate", "-compress", magick_option, out], env))
                    med = {k: statistics.median(v) if v and None not in v else None for k, v in runs.items()}
                    peers = [v for k, v in med.items() if k != "tessoral" and v is not None]
                    ratio = med["tessoral"] / min(peers) if peers else float("nan")
                    within = peak <= budget_kib
                    failures += not within
                    show = lambda v: f"{v:7.2f}s" if v is not None else "      - "
                    print(f"{size:6} {name:12} {'1' if threads == 1 else 'all':>7} {show(med['tessoral']):>9} "
                          f"{show(med['vips']):>8} {show(med['convert']):>8} {ratio:6.2f} {peak / 1024:8.1f} "
                          f"{budget_kib / 1024:7.1f}{'' if within else '  <-- over the memory budget'}")
                os.remove(src)
            os.remove(source)
        print("ratio: tessoral's time over the fastest peer's (below 1: tessoral is faster)")
        return 0 if failures == 0 else 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
