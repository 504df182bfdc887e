#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Whole commands of tessoral-cli against the peers that are installed
(libvips' `vips`, ImageMagick's `convert`, OpenCV through python3-opencv) on
the same gray images: negate and the textbook 3 x 3 lowpass (PGM to PGM),
and the format conversions BMP to PNG, PNG to TIFF and TIFF to PGM. Each
runs at one thread (one core) and at all threads (every core this process
may use), every tool under the same CPU affinity, the tools alternating
within each round. For each tool the median and the least time of the
rounds and the peak memory are printed, with tessoral's time over the
fastest peer's (by medians and by least times; the least times, which a
busy machine disturbs least, decide the target) and its peak memory
against the budget of 1.1 x the image's bytes + 32 MB. The conversions
also print the size of each tool's file.

PNG to TIFF compares like with like: tessoral writes a new TIFF with
deflate and the horizontal predictor, and so does every peer (vips
`[compression=deflate,predictor=horizontal]`, ImageMagick `-compress Zip
-define tiff:predictor=2`, OpenCV `IMWRITE_TIFF_COMPRESSION` 8, with which
OpenCV 4.6 writes the horizontal predictor too, one row per strip). The
line after it, for information only, has the peers write an uncompressed
TIFF (vips' and ImageMagick's default for a PNG; OpenCV, whose default is
LZW, with compression 1) while tessoral still deflates.

Before the timings, the PNG files tessoral writes are set beside zlib's
default level (Pillow's PNG at level 6, adaptive filters): their sizes and
tessoral's time for the bench image and for a smooth, photograph-like one.

The OpenCV runs are whole Python processes (interpreter and module start
included), as the others are whole processes.

usage: peers.py PATH-TO-tessoral-cli [SIDE ...]     (default 8192 16384)
environment: BENCH_ROUNDS (default 5), BENCH_TIMEOUT seconds per run (300)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))
TIMEOUT = float(os.environ.get("BENCH_TIMEOUT", "300"))
MB = 1024 * 1024

OPENCV_SCRIPT = r"""
import sys, cv2
task, src, dst, threads = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
cv2.setNumThreads(threads)
img = cv2.imread(src, cv2.IMREAD_UNCHANGED)
if task == "negate":
    img = cv2.bitwise_not(img)
elif task == "lowpass":
    img = cv2.blur(img, (3, 3))
flags = {"deflate": [cv2.IMWRITE_TIFF_COMPRESSION, 8], "plain": [cv2.IMWRITE_TIFF_COMPRESSION, 1]}.get(task, [])
if not cv2.imwrite(dst, img, flags):
    sys.exit(1)
"""


def write_gray_pgm(path, side):
    """A gray image with detail at every scale: a diagonal ramp and fine
    noise, so that no format stores it trivially."""
    import numpy
    rng = numpy.random.default_rng(12345)
    x = numpy.arange(side, dtype=numpy.uint32)
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (side, side))
        for y0 in range(0, side, 1024):
            rows = numpy.arange(y0, min(side, y0 + 1024), dtype=numpy.uint32)[:, None]
            ramp = ((x[None, :] + rows) >> 5) & 0xFF
            noise = rng.integers(0, 16, size=(rows.shape[0], side), dtype=numpy.uint32)
            f.write(((ramp + noise) & 0xFF).astype(numpy.uint8).tobytes())


def write_smooth_pgm(path, side):
    """A smooth gray image like a photograph's: broad waves of light with a
    little sensor noise."""
    import numpy
    rng = numpy.random.default_rng(54321)
    x = numpy.arange(side, dtype=numpy.float32)[None, :]
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (side, side))
        for y0 in range(0, side, 1024):
            y = numpy.arange(y0, min(side, y0 + 1024), dtype=numpy.float32)[:, None]
            v = (128 + 60 * numpy.sin(x / 700) * numpy.cos(y / 900) + 30 * numpy.sin((x + y) / 150)
                 + rng.normal(0, 2, (y.shape[0], side)))
            f.write(numpy.clip(v, 0, 255).astype(numpy.uint8).tobytes())


def png_sizes(cli, work, side):
    """tessoral's PNG of the bench image and of a smooth one beside Pillow's
    at zlib's default level, with the times of both at all threads."""
    python = shutil.which("python3", path="/usr/bin") or sys.executable
    if subprocess.run([python, "-c", "import PIL"], capture_output=True).returncode != 0:
        print("PNG sizes: Pillow is not installed, skipped")
        return
    print(f"\nPNG files of {side} x {side} gray: tessoral against zlib's default level (Pillow, level 6)")
    smooth = os.path.join(work, f"smooth{side}.pgm")
    write_smooth_pgm(smooth, side)
    for name, pgm in (("bench image", os.path.join(work, f"gray{side}.pgm")), ("smooth image", smooth)):
        ours, theirs = os.path.join(work, "sizes_tessoral.png"), os.path.join(work, "sizes_pillow.png")
        start = time.monotonic()
        subprocess.run([cli, "apply", pgm, ours], check=True)
        mine = time.monotonic() - start
        start = time.monotonic()
        subprocess.run([python, "-c", "import sys; from PIL import Image; "
                        "Image.open(sys.argv[1]).save(sys.argv[2], compress_level=6)", pgm, theirs], check=True)
        pillow = time.monotonic() - start
        a, b = os.path.getsize(ours), os.path.getsize(theirs)
        print(f"  {name:13} tessoral {a:11d} bytes {mine:6.2f}s   level 6 {b:11d} bytes {pillow:6.2f}s"
              f"   size {a / b:.3f}")
        os.remove(ours)
        os.remove(theirs)


def run(argv, env, cpus):
    """Seconds and peak KiB of one whole process, or None when it fails."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            preexec_fn=lambda: os.sched_setaffinity(0, cpus))
    deadline = start + TIMEOUT
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            proc.kill()
            os.wait4(proc.pid, 0)
            return None
        time.sleep(0.001)
    seconds = time.monotonic() - start
    proc.stderr.read()
    if os.waitstatus_to_exitcode(status) != 0:
        return None
    return seconds, usage.ru_maxrss


def tools(cli, work):
    """Per tool: a function from (task, input, output) to the command line,
    and the environment variables that set its thread count."""
    mask = os.path.join(work, "box.mat")
    with open(mask, "w") as f:
        f.write("3 3 9 0\n1 1 1\n1 1 1\n1 1 1\n")
    found = {"tessoral": (lambda task, i, o: [cli, "apply", i, o] + {"negate": ["negate"],
                                                                       "lowpass": ["lowpass:textbook"]}.get(task, []),
                          lambda n: {"TESSORAL_THREADS": str(n)})}
    if shutil.which("vips"):
        found["vips"] = (lambda task, i, o: {"negate": ["vips", "invert", i, o],
                                             "lowpass": ["vips", "conv", i, o, mask, "--precision", "integer"],
                                             "deflate": ["vips", "copy", i, o + "[compression=deflate,predictor=horizontal]"]}
                         .get(task, ["vips", "copy", i, o]),
                         lambda n: {"VIPS_CONCURRENCY": str(n)})
    if shutil.which("convert"):
        found["imagemagick"] = (lambda task, i, o: ["convert", i] + {
            "negate": ["-negate"],
            "lowpass": ["-define", "convolve:scale=!", "-morphology", "Convolve", "Square:1"],
            "deflate": ["-compress", "Zip", "-define", "tiff:predictor=2"],
            "plain": ["-compress", "None"]}.get(task, []) + [o],
            lambda n: {"MAGICK_THREAD_LIMIT": str(n), "OMP_NUM_THREADS": str(n)})
    python = shutil.which("python3", path="/usr/bin") or sys.executable
    if subprocess.run([python, "-c", "import cv2"], capture_output=True).returncode == 0:
        found["opencv"] = (lambda task, i, o: [python, "-c", OPENCV_SCRIPT, task, i, o, "__THREADS__"],
                           lambda n: {"OMP_NUM_THREADS": str(n)})
    return found


TASKS = [
    # name, what the tools are asked to do, input extension, output extension, counted in the target
    ("negate", "negate", "pgm", "pgm", True),
    ("lowpass:textbook", "lowpass", "pgm", "pgm", True),
    ("BMP->PNG", "convert", "bmp", "png", True),
    ("PNG->TIFF", "deflate", "png", "tif", True),
    ("  peers plain TIFF", "plain", "png", "tif", False),
    ("TIFF->PGM", "convert", "tif", "pgm", True),
]


def main():
    cli = os.path.abspath(sys.argv[1])
    sides = [int(s) for s in sys.argv[2:]] or [8192, 16384]
    all_cpus = sorted(os.sched_getaffinity(0))
    work = tempfile.mkdtemp(prefix="tessoral-peers-")
    over = 0
    try:
        found = tools(cli, work)
        print(f"peers found: {', '.join(t for t in found if t != 'tessoral') or 'none'}; "
              f"{len(all_cpus)} CPUs; {ROUNDS} rounds")
        for side in sides:
            base = os.path.join(work, f"gray{side}")
            write_gray_pgm(base + ".pgm", side)
            # The other inputs, written once by tessoral itself.
            for ext in ("bmp", "png", "tif"):
                subprocess.run([cli, "apply", base + ".pgm", base + "." + ext], check=True)
            if side == sides[0]:
                png_sizes(cli, work, side)
            image_bytes = side * side
            budget = 1.1 * image_bytes + 32 * MB
            for threads, cpus in ((1, {all_cpus[0]}), (len(all_cpus), set(all_cpus))):
                print(f"\n{side} x {side} gray, {threads} thread{'s' if threads > 1 else ''}: "
                      "median / least seconds, peak memory, file size")
                print(f"  {'task':18} " + " ".join(f"{t:>30}" for t in found) + "   ratio med/least  memory")
                for task, key, in_ext, out_ext, counted in TASKS:
                    src = base + "." + in_ext
                    times = {t: [] for t in found}
                    peaks = {t: 0 for t in found}
                    sizes = {t: None for t in found}
                    for _ in range(ROUNDS):
                        for name, (command, thread_env) in found.items():
                            out = os.path.join(work, f"out_{name}.{out_ext}")
                            argv = [a.replace("__THREADS__", str(threads)) for a in command(key, src, out)]
                            env = dict(os.environ, **thread_env(threads))
                            result = run(argv, env, cpus)
                            if result is None:
                                times[name].append(None)
                                continue
                            times[name].append(result[0])
                            peaks[name] = max(peaks[name], result[1])
                            sizes[name] = os.path.getsize(out)
                            os.remove(out)
                    ok = {t: v for t, v in times.items() if v and None not in v}
                    medians = {t: statistics.median(v) for t, v in ok.items()}
                    least = {t: min(v) for t, v in ok.items()}
                    cells = []
                    for t in found:
                        if t not in ok:
                            cells.append(f"{'failed':>30}")
                            continue
                        size = f" {sizes[t] / MB:5.1f}MB" if key != "negate" and key != "lowpass" else " " * 8
                        cells.append(f"{medians[t]:6.3f}/{least[t]:6.3f}s {peaks[t] / 1024:5.0f}MB{size}")
                    peers_ok = [t for t in ok if t != "tessoral"]
                    mine = "tessoral" in ok
                    if peers_ok and mine:
                        by_median = medians["tessoral"] / min(medians[t] for t in peers_ok)
                        by_least = least["tessoral"] / min(least[t] for t in peers_ok)
                        ratio = f"{by_median:7.2f} {by_least:5.2f}"
                    else:
                        by_least = None
                        ratio = "      -     -"
                    memory_ok = peaks["tessoral"] * 1024 <= budget
                    if counted:
                        over += (not mine) or not memory_ok or (by_least is not None and by_least > 1)
                    note = f"  {'ok' if memory_ok else 'OVER'} ({budget / MB:.0f}MB)" if counted else "  (information)"
                    print(f"  {task:18} " + " ".join(cells) + f" {ratio}{note}")
        print("\nratio: tessoral's time over the fastest peer's, by medians and by least times (the least "
              "times decide: at most 1 is the target); memory: tessoral's peak against 1.1 x the image's "
              "bytes + 32 MB. PNG->TIFF: every tool writes deflate with the horizontal predictor; the line "
              "after it has the peers write an uncompressed TIFF, for information.")
        return 0 if over == 0 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
