#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Whole commands of tessoral-cli against the peers that are installed
(libvips' `vips`, ImageMagick's `convert`, OpenCV through python3-opencv) on
the same gray images: negate and the textbook 3 x 3 lowpass (PGM to PGM),
and the format conversions BMP to PNG, PNG to TIFF and TIFF to PGM. Each
runs at one thread (one core) and at all threads (every core this process
may use), every tool under the same CPU affinity, the tools alternating
within each round; the median time of the rounds and the peak memory of
each tool are printed, with tessoral's time over the fastest peer's, and
its peak memory against the budget of 1.1 x the image's bytes + 32 MB.

The OpenCV runs are whole Python processes (interpreter and module start
included), as the others are whole processes.

usage: peers.py PATH-TO-tessoral-cli [SIDE ...]     (default 8192 16384)
environment: BENCH_ROUNDS (default 3), BENCH_TIMEOUT seconds per run (300)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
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
if not cv2.imwrite(dst, img):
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
                                             "lowpass": ["vips", "conv", i, o, mask, "--precision", "integer"]}
                         .get(task, ["vips", "copy", i, o]),
                         lambda n: {"VIPS_CONCURRENCY": str(n)})
    if shutil.which("convert"):
        found["imagemagick"] = (lambda task, i, o: ["convert", i] + {
            "negate": ["-negate"],
            "lowpass": ["-define", "convolve:scale=!", "-morphology", "Convolve", "Square:1"]}.get(task, []) + [o],
            lambda n: {"MAGICK_THREAD_LIMIT": str(n), "OMP_NUM_THREADS": str(n)})
    python = shutil.which("python3", path="/usr/bin") or sys.executable
    if subprocess.run([python, "-c", "import cv2"], capture_output=True).returncode == 0:
        found["opencv"] = (lambda task, i, o: [python, "-c", OPENCV_SCRIPT, task, i, o, "__THREADS__"],
                           lambda n: {"OMP_NUM_THREADS": str(n)})
    return found


TASKS = [
    # name, input extension, output extension
    ("negate", "pgm", "pgm"),
    ("lowpass:textbook", "pgm", "pgm"),
    ("BMP->PNG", "bmp", "png"),
    ("PNG->TIFF", "png", "tif"),
    ("TIFF->PGM", "tif", "pgm"),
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
              f"{len(all_cpus)} CPUs; median of {ROUNDS} rounds")
        for side in sides:
            base = os.path.join(work, f"gray{side}")
            write_gray_pgm(base + ".pgm", side)
            # The other inputs, written once by tessoral itself.
            for ext in ("bmp", "png", "tif"):
                subprocess.run([cli, "apply", base + ".pgm", base + "." + ext], check=True)
            image_bytes = side * side
            budget = 1.1 * image_bytes + 32 * MB
            for threads, cpus in ((1, {all_cpus[0]}), (len(all_cpus), set(all_cpus))):
                print(f"\n{side} x {side} gray, {threads} thread{'s' if threads > 1 else ''}")
                print(f"  {'task':18} " + " ".join(f"{t:>20}" for t in found) + "   ratio  memory")
                for task, in_ext, out_ext in TASKS:
                    key = task.split(":")[0].lower()
                    src = base + "." + in_ext
                    times = {t: [] for t in found}
                    peaks = {t: 0 for t in found}
                    for _ in range(ROUNDS):
                        for name, (command, thread_env) in found.items():
                            argv = [a.replace("__THREADS__", str(threads)) for a in
                                    command(key, src, os.path.join(work, f"out_{name}.{out_ext}"))]
                            env = dict(os.environ, **thread_env(threads))
                            result = run(argv, env, cpus)
                            if result is None:
                                times[name].append(None)
                                continue
                            times[name].append(result[0])
                            peaks[name] = max(peaks[name], result[1])
                    medians = {t: (statistics.median(v) if v and None not in v else None) for t, v in times.items()}
                    cells = []
                    for t in found:
                        m = medians[t]
                        cells.append(f"{m:8.3f}s {peaks[t] / 1024:7.0f}MB" if m is not None else f"{'failed':>20}")
                    peer_times = [m for t, m in medians.items() if t != "tessoral" and m is not None]
                    mine = medians["tessoral"]
                    ratio = f"{mine / min(peer_times):7.2f}" if peer_times and mine else "      -"
                    memory_ok = peaks["tessoral"] * 1024 <= budget
                    over += (mine is None) or not memory_ok or (peer_times and mine > min(peer_times))
                    print(f"  {task:18} " + " ".join(cells) + f" {ratio}  {'ok' if memory_ok else 'OVER'}"
                          f" ({budget / MB:.0f}MB)")
        print("\nratio: tessoral's median time over the fastest peer's (at most 1 is the target); "
              "memory: tessoral's peak against 1.1 x the image's bytes + 32 MB")
        return 0 if over == 0 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
