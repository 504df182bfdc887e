#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessoral-cli's Fourier domain (spectrum, ffilter, notch) against the same
computation in float64 numpy/scipy: the padded grid, scipy.fft.fft2, the
centred grid of fftshift (frequency 0 at row P // 2, column Q // 2), the
textbook transfer functions, the inverse, the real part of the top-left
M x N rounded half up and limited (or rescaled) to 0..255. Every byte of the
tool must be within one level of the reference, for several images, odd
and tiny sizes, every padding, and 1, 2 and many threads (TESSORAL_THREADS),
and the bytes the same at every thread count. Prints the worst difference
of each case that fails.

Usage: frequency_interop.py TESSORAL_CLI
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.fft
from pgm_files import write_pgm, read_pgm

CLI = os.path.abspath(sys.argv[1])


# ------------------------------------------------------------- References

def padded(image, pad):
    m, n = image.shape
    f = image.astype(np.float64)
    if pad == "none":
        return f
    if pad == "zero":
        g = np.zeros((2 * m, 2 * n))
        g[:m, :n] = f
        return g
    return np.pad(f, ((0, m), (0, n)), mode="symmetric")


def distances(p, q):
    u = np.arange(p) - p // 2
    v = np.arange(q) - q // 2
    return u, v, np.sqrt(u[:, None] ** 2.0 + v[None, :] ** 2.0)


def transfer(d, shape, kind, d0, w, n):
    with np.errstate(divide="ignore", invalid="ignore", over="ignore"):
        if kind in ("low", "high"):
            if shape == "ideal":
                low = (d <= d0).astype(np.float64)
            elif shape == "butterworth":
                low = 1.0 / (1.0 + (d / d0) ** (2 * n))
            else:
                low = np.exp(-(d ** 2) / (2 * d0 ** 2))
            return low if kind == "low" else 1.0 - low
        if shape == "ideal":
            stop = np.where((d >= d0 - w / 2) & (d <= d0 + w / 2), 0.0, 1.0)
        elif shape == "butterworth":
            stop = 1.0 / (1.0 + (d * w / (d ** 2 - d0 ** 2)) ** (2 * n))
        else:
            stop = 1.0 - np.exp(-(((d ** 2 - d0 ** 2) / (d * w)) ** 2))
        return stop if kind == "stop" else 1.0 - stop


def notch_transfer(p, q, points, radius):
    u, v, _ = distances(p, q)
    h = np.ones((p, q))
    for pu, pv in points:
        for su, sv in ((pu, pv), (-pu, -pv)):
            d = np.sqrt((u[:, None] - su) ** 2.0 + (v[None, :] - sv) ** 2.0)
            h[d <= radius] = 0.0
    return h


def levels(values, rescale):
    if rescale:
        lo, hi = values.min(), values.max()
        if not hi - lo > 1e-6:
            return np.zeros(values.shape)
        values = (values - lo) * (255.0 / (hi - lo))
    return np.clip(np.floor(values + 0.5), 0, 255)


def filtered(image, pad, h_of, rescale):
    m, n = image.shape
    g = padded(image, pad)
    p, q = g.shape
    centred = scipy.fft.fftshift(scipy.fft.fft2(g))
    out = np.real(scipy.fft.ifft2(scipy.fft.ifftshift(centred * h_of(p, q))))[:m, :n]
    return levels(out, rescale)


def spectrum(image, pad):
    g = padded(image, pad)
    log = np.log1p(np.abs(scipy.fft.fftshift(scipy.fft.fft2(g))))
    top = log.max()
    if not top > 0:
        return np.zeros(log.shape)
    return np.clip(np.floor(log * (255.0 / top) + 0.5), 0, 255)


# ----------------------------------------------------------------- Images

def images(rng):
    out = {}
    y, x = np.mgrid[0:96, 0:128]
    scene = 110 + 60 * np.sin(x / 7.0) * np.cos(y / 11.0) + 40 * ((x - 64) ** 2 + (y - 48) ** 2 < 600)
    out["photo 128x96"] = np.clip(scene + rng.normal(0, 10, scene.shape), 0, 255).astype(np.uint8)
    out["periodic 77x101"] = np.clip(128 + 50 * np.sin(np.mgrid[0:77, 0:101][1] * 2 * np.pi / 8)
                                     + rng.normal(0, 20, (77, 101)), 0, 255).astype(np.uint8)
    out["noise 1x1"] = np.array([[173]], np.uint8)
    out["noise 3x5000"] = rng.integers(0, 256, (3, 5000), dtype=np.uint8)
    out["noise 4099x3"] = rng.integers(0, 256, (4099, 3), dtype=np.uint8)
    out["flat 9x7"] = np.full((9, 7), 200, np.uint8)
    out["edge 2x5"] = np.array([[0, 0, 255, 255, 255], [0, 255, 255, 0, 0]], np.uint8)
    return out


FILTERS = [
    ("ideal", "low", 10, 5, 2), ("ideal", "high", 6, 5, 2), ("butterworth", "low", 12.5, 5, 2),
    ("butterworth", "high", 8, 5, 3), ("gaussian", "low", 9, 5, 2), ("gaussian", "high", 5, 5, 2),
    ("ideal", "band", 12, 6, 2), ("ideal", "stop", 12, 6, 2), ("butterworth", "band", 10, 8, 1),
    ("butterworth", "stop", 10, 8, 2), ("gaussian", "band", 10, 8, 2), ("gaussian", "stop", 10, 8, 2),
]


def main():
    rng = np.random.default_rng(20)
    failures = 0
    cases = 0
    with tempfile.TemporaryDirectory(prefix="tessoral-frequency-") as work:
        source = os.path.join(work, "in.pgm")
        result = os.path.join(work, "out.pgm")

        first_bytes = {}
        counted = [0, 0]  # bytes compared, bytes one level off

        def check(what, operation, expected, threads):
            nonlocal failures, cases
            cases += 1
            env = dict(os.environ, TESSORAL_THREADS=str(threads))
            run = subprocess.run([CLI, "apply", source, result, operation], capture_output=True, text=True, env=env)
            if run.returncode != 0:
                failures += 1
                print(f"FAIL {what} ({operation}, {threads} threads): exit {run.returncode}: {run.stderr.strip()}")
                return
            got = read_pgm(result).astype(np.int64)
            earlier = first_bytes.setdefault((what, operation), got)
            if earlier.shape != got.shape or (earlier != got).any():
                failures += 1
                print(f"FAIL {what} ({operation}): other bytes at {threads} threads than at the first count")
                return
            if got.shape != expected.shape:
                failures += 1
                print(f"FAIL {what} ({operation}): shape {got.shape}, expected {expected.shape}")
                return
            difference = np.abs(got - expected.astype(np.int64))
            worst = int(difference.max()) if got.size else 0
            counted[0] += got.size
            counted[1] += int((difference == 1).sum())
            if worst > 1:
                failures += 1
                at = np.unravel_index(np.argmax(np.abs(got - expected)), got.shape)
                print(f"FAIL {what} ({operation}, {threads} threads): off by {worst} at {at}")

        for name, image in images(rng).items():
            write_pgm(source, image)
            big = image.size >= 7000
            thread_counts = [1, 2, 7] if big else [1]
            for pad in ("none", "zero", "mirror"):
                for threads in thread_counts:
                    check(name, f"spectrum:pad={pad}", spectrum(image, pad), threads)
                for i, (shape, kind, d0, w, n) in enumerate(FILTERS):
                    if big and i % 3 != 0:
                        continue
                    rescale = (i + len(pad)) % 4 == 0
                    op = (f"ffilter:shape={shape},pass={kind},cutoff={d0},width={w},order={n},pad={pad}"
                          + (",range=rescale" if rescale else ""))
                    expected = filtered(image, pad, lambda p, q: transfer(distances(p, q)[2], shape, kind, d0, w, n),
                                        rescale)
                    for threads in thread_counts:
                        check(name, op, expected, threads)
                points = [(0, 3), (2, -5)] if image.shape[0] > 4 else [(0, 1)]
                p_, q_ = padded(image, pad).shape
                # A notch on the first row and column of the centred grid,
                # where an even size's bins are their own partners.
                edge = [(-(p_ // 2), 3 - q_ // 2)] if p_ > 4 and q_ > 6 else []
                for rescale in (False, True):
                    if edge:
                        op = f"notch:points={edge[0][0]},{edge[0][1]},radius=2.5,pad={pad}"
                        op += ",range=rescale" if rescale else ""
                        expected = filtered(image, pad, lambda p, q: notch_transfer(p, q, edge, 2.5), rescale)
                        for threads in thread_counts:
                            check(name, op, expected, threads)
                    op = "notch:points=" + ";".join(f"{u},{v}" for u, v in points) + f",radius=2,pad={pad}"
                    op += ",range=rescale" if rescale else ""
                    expected = filtered(image, pad, lambda p, q: notch_transfer(p, q, points, 2), rescale)
                    for threads in thread_counts:
                        check(name, op, expected, threads)
        print(f"{counted[0]} bytes compared, {counted[1]} of them one level off (a half rounded the other way)")
    print(f"{cases - failures} of {cases} cases within one level of numpy/scipy float64")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
