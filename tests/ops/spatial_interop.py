#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessoral-cli's spatial filters and noise against their references, for
images of several sizes (1 x 1, thin and wide, 3 x 5000, 4099 x 3, larger
than one thread's share) and kinds (smooth with noise, uniform noise, flat,
salt and pepper), at every border rule:

- median, min, max: the bytes of OpenCV's medianBlur, erode and dilate with
  a square element (medianBlur knows only the replicated border: for reflect
  the image is padded with numpy's "reflect" first and the result cropped);
- mean: round half up of the window's sum / K^2, in whole numbers (numpy);
- gaussian: within one level (strictly) of the float64 result of
  scipy.ndimage's correlate1d along both axes with the same weights;
- sobel, prewitt, roberts, laplacian, convolve: numpy on the padded image,
  the bytes exactly; unsharp within one level of float64;
- noise: salt and pepper and uniform byte for byte from SplitMix64 in numpy,
  gaussian within one level and with the stated mean and deviation;
- keep: the ring the window does not fit keeps its values.

TESSORAL_THREADS, when set, caps the tool's threads; the CMake tests run
the image large enough to be split at 1, 2 and many, and the odd sizes
(one thread's work each) once.

Usage: spatial_interop.py TESSORAL_CLI
"""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np
from scipy import ndimage
from pgm_files import write_pgm, read_pgm

CLI = os.path.abspath(sys.argv[1])
NUMPY_MODE = {"replicate": "edge", "reflect": "reflect", "keep": "edge"}
SCIPY_MODE = {"replicate": "nearest", "reflect": "mirror", "keep": "nearest"}
CV_BORDER = {"replicate": cv2.BORDER_REPLICATE, "reflect": cv2.BORDER_REFLECT_101, "keep": cv2.BORDER_REPLICATE}


def images(rng, h, w):
    y, x = np.mgrid[0:h, 0:w]
    smooth = 128 + 70 * np.sin(x / 9.0) * np.cos(y / 13.0) + rng.normal(0, 18, (h, w))
    pepper = np.where(rng.random((h, w)) < 0.1, 0, np.where(rng.random((h, w)) < 0.1, 255, 90)).astype(np.uint8)
    return {
        "smooth": np.clip(smooth, 0, 255).astype(np.uint8),
        "noise": rng.integers(0, 256, (h, w), dtype=np.uint8),
        "flat": np.full((h, w), 77, np.uint8),
        "pepper": pepper,
    }


def pad(image, before, after, border):
    """The image extended by the border rule: before/after as (rows, columns)."""
    return np.pad(image, ((before[0], after[0]), (before[1], after[1])), mode=NUMPY_MODE[border])


def keep_ring(result, image, before, after, border):
    if border != "keep":
        return result
    out = result.copy()
    h, w = image.shape
    ring = np.zeros((h, w), bool)
    ring[:before[0], :] = True
    ring[h - after[0]:, :] = True
    ring[:, :before[1]] = True
    ring[:, w - after[1]:] = True
    out[ring] = image[ring]
    return out


def correlate(image, weights, anchor, border):
    """Sum of weight x value over the window, in float64, in the kernel's row order."""
    kr, kc = weights.shape
    ay, ax = anchor
    h, w = image.shape
    p = pad(image, (ay, ax), (kr - 1 - ay, kc - 1 - ax), border).astype(np.float64)
    acc = np.zeros((h, w))
    for i in range(kr):
        for j in range(kc):
            acc += weights[i, j] * p[i:i + h, j:j + w]
    return acc


def limited(v):
    return np.clip(np.floor(v + 0.5), 0, 255).astype(np.uint8)


def ref_mean(image, k, border):
    r = k // 2
    h, w = image.shape
    p = pad(image, (r, r), (r, r), border).astype(np.int64)
    c = np.zeros((p.shape[0] + 1, p.shape[1] + 1), np.int64)
    c[1:, 1:] = p.cumsum(0).cumsum(1)
    s = c[k:k + h, k:k + w] - c[:h, k:k + w] - c[k:k + h, :w] + c[:h, :w]
    d = k * k
    return keep_ring(((2 * s + d) // (2 * d)).astype(np.uint8), image, (r, r), (r, r), border)


def ref_median(image, k, border):
    r = k // 2
    if border == "reflect":
        p = pad(image, (r, r), (r, r), border)
        out = cv2.medianBlur(p, k)[r:r + image.shape[0], r:r + image.shape[1]]
    else:
        out = cv2.medianBlur(image, k)
    return keep_ring(out, image, (r, r), (r, r), border)


def ref_extreme(image, k, border, maximum):
    element = np.ones((k, k), np.uint8)
    op = cv2.dilate if maximum else cv2.erode
    out = op(image, element, borderType=CV_BORDER[border])
    return keep_ring(out, image, (k // 2, k // 2), (k // 2, k // 2), border)


def gaussian_weights(sigma, size):
    r = size // 2
    i = np.arange(-r, r + 1, dtype=np.float64)
    g = np.exp(-i * i / (2 * sigma * sigma))
    return g / g.sum()


def ref_gaussian64(image, sigma, size, border):
    g = gaussian_weights(sigma, size)
    f = image.astype(np.float64)
    f = ndimage.correlate1d(f, g, axis=0, mode=SCIPY_MODE[border])
    return ndimage.correlate1d(f, g, axis=1, mode=SCIPY_MODE[border])


SOBEL_X = np.array([[-1, 0, 1], [-2, 0, 2], [-1, 0, 1]], np.float64)
PREWITT_X = np.array([[-1, 0, 1], [-1, 0, 1], [-1, 0, 1]], np.float64)
ROBERTS_X = np.array([[1, 0], [0, -1]], np.float64)
ROBERTS_Y = np.array([[0, 1], [-1, 0]], np.float64)


def ref_gradient(image, kind, part, border):
    if kind == "roberts":
        gx = correlate(image, ROBERTS_X, (0, 0), border)
        gy = correlate(image, ROBERTS_Y, (0, 0), border)
        before, after = (0, 0), (1, 1)
    else:
        kx = SOBEL_X if kind == "sobel" else PREWITT_X
        gx = correlate(image, kx, (1, 1), border)
        gy = correlate(image, kx.T, (1, 1), border)
        before, after = (1, 1), (1, 1)
    if part == "magnitude":
        v = np.floor(np.sqrt(gx * gx + gy * gy) + 0.5)
    else:
        v = np.abs(gx if part == "x" else gy)
    return keep_ring(np.minimum(v, 255).astype(np.uint8), image, before, after, border)


def ref_laplacian(image, neighbours, form, border):
    k = np.array([[0, 1, 0], [1, -4, 1], [0, 1, 0]] if neighbours == 4 else [[1, 1, 1], [1, -8, 1], [1, 1, 1]],
                 np.float64)
    lap = correlate(image, k, (1, 1), border)
    v = lap + 128 if form == "response" else image.astype(np.float64) - lap
    return keep_ring(limited(v), image, (1, 1), (1, 1), border)


def ref_convolve(image, weights, divisor, offset, border):
    kr, kc = weights.shape
    acc = correlate(image, weights, (kr // 2, kc // 2), border)
    return keep_ring(limited(acc / divisor + offset), image, (kr // 2, kc // 2), (kr // 2, kc // 2), border)


def splitmix_uniform(seed, count, draws):
    """u_k of pixel i for k < draws: output draws... of SplitMix64 at 2 i + k."""
    with np.errstate(over="ignore"):
        i = np.arange(count, dtype=np.uint64)
        out = []
        for k in range(draws):
            n = np.uint64(2) * i + np.uint64(k) + np.uint64(1)
            z = np.uint64(seed) + n * np.uint64(0x9E3779B97F4A7C15)
            z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
            z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
            z = z ^ (z >> np.uint64(31))
            out.append((z >> np.uint64(11)).astype(np.float64) * 2.0 ** -53)
    return out


class Runner:
    def __init__(self, work):
        self.source = os.path.join(work, "in.pgm")
        self.result = os.path.join(work, "out.pgm")
        self.cases = 0
        self.failures = 0

    def run(self, image, operation):
        write_pgm(self.source, image)
        done = subprocess.run([CLI, "apply", self.source, self.result, operation], capture_output=True, text=True)
        if done.returncode != 0:
            return None, done.stderr.strip()
        return read_pgm(self.result), None

    def fail(self, what, why):
        self.failures += 1
        print(f"FAIL: {what}: {why}")

    def exact(self, image, operation, want, what):
        self.cases += 1
        got, error = self.run(image, operation)
        if got is None:
            return self.fail(what, error)
        differ = int(np.count_nonzero(got != want))
        if differ:
            worst = int(np.abs(got.astype(int) - want.astype(int)).max())
            where = np.argwhere(got != want)[0]
            self.fail(what, f"{differ} of {got.size} pixels differ, by up to {worst}, first at {tuple(where)}")

    def within(self, image, operation, real, what, excluded=None):
        """Every pixel strictly within one level of the real-valued result
        (limited to 0 to 255), but where `excluded`."""
        self.cases += 1
        got, error = self.run(image, operation)
        if got is None:
            return self.fail(what, error)
        off = np.abs(got.astype(np.float64) - np.clip(real, 0, 255))
        if excluded is not None:
            off[excluded] = 0
        if off.max() >= 1:
            self.fail(what, f"{int(np.count_nonzero(off >= 1))} pixels a level or more away, up to {off.max():.3f}")


def main():
    rng = np.random.default_rng(20)
    # SPATIAL_SIZES=small: the odd sizes only; large: only the image large
    # enough for several threads; unset: both.
    which = os.environ.get("SPATIAL_SIZES", "")
    sizes = []
    if which != "large":
        sizes += [(1, 1), (3, 5000), (4099, 3), (37, 53), (2, 9), (64, 61)]
    if which != "small":
        sizes.append((600, 700))
    borders = ["replicate", "reflect", "keep"]
    with tempfile.TemporaryDirectory(prefix="tessoral-spatial-") as work:
        t = Runner(work)
        for h, w in sizes:
            large = h * w > 100000
            for kind, image in images(rng, h, w).items():
                if (large or h * w == 15000 or h * w == 12297) and kind not in ("smooth", "pepper"):
                    continue
                for border in borders:
                    what = f"{w} x {h} {kind}, {border}"
                    for k in ([3, 5, 9, 31] if not large else [3, 5, 15]):
                        t.exact(image, f"mean:size={k},border={border}", ref_mean(image, k, border), f"mean {k}, {what}")
                        t.exact(image, f"median:size={k},border={border}", ref_median(image, k, border),
                                f"median {k}, {what}")
                        t.exact(image, f"min:size={k},border={border}", ref_extreme(image, k, border, False),
                                f"min {k}, {what}")
                        t.exact(image, f"max:size={k},border={border}", ref_extreme(image, k, border, True),
                                f"max {k}, {what}")
                    if not large:
                        t.exact(image, f"median:size=99,border={border}", ref_median(image, 99, border),
                                f"median 99, {what}")
                    for sigma, size in [(1.0, None), (2.0, None), (0.5, 9), (3.3, None)]:
                        s = size or 2 * int(np.ceil(3 * sigma)) + 1
                        real = ref_gaussian64(image, sigma, s, border)
                        r = s // 2
                        excluded = None
                        if border == "keep":
                            real = keep_ring(real, image.astype(np.float64), (r, r), (r, r), border)
                        op = f"gaussian:sigma={sigma},border={border}" + (f",size={size}" if size else "")
                        t.within(image, op, real, f"gaussian {sigma} size {s}, {what}", excluded)
                    for gradient in ("sobel", "prewitt", "roberts"):
                        for part in ("magnitude", "x", "y"):
                            t.exact(image, f"{gradient}:part={part},border={border}",
                                    ref_gradient(image, gradient, part, border), f"{gradient} {part}, {what}")
                    for n in (4, 8):
                        for form in ("sharpen", "response"):
                            t.exact(image, f"laplacian:neighbours={n},form={form},border={border}",
                                    ref_laplacian(image, n, form, border), f"laplacian {n} {form}, {what}")
                    for sigma, amount, threshold in [(2.0, 1.0, 0.0), (1.0, 2.5, 6.0)]:
                        s = 2 * int(np.ceil(3 * sigma)) + 1
                        blur = ref_gaussian64(image, sigma, s, border)
                        v = image.astype(np.float64)
                        d = v - blur
                        real = np.where(np.abs(d) >= threshold, v + amount * d, v)
                        excluded = np.abs(np.abs(d) - threshold) < 1e-3
                        if border == "keep":
                            r = s // 2
                            real = keep_ring(real, v, (r, r), (r, r), border)
                        t.within(image, f"unsharp:sigma={sigma},amount={amount},threshold={threshold},border={border}",
                                 real, f"unsharp {sigma} {amount} {threshold}, {what}", excluded)
                    kernels = [
                        (np.array([[1, 2, 1], [2, 4, 2], [1, 2, 1]], float), "1,2,1;2,4,2;1,2,1", None, 0, 16),
                        (np.array([[0, -1, 0], [-1, 5, -1], [0, -1, 0]], float), "0 -1 0; -1 5 -1; 0 -1 0", 1, 0, 1),
                        (np.array([[1, 0, -1, 0.5, 2]], float), "1,0,-1,0.5,2", 3, 10, 3),
                        (np.array([[-1], [0], [1]], float), "-1;0;1", 1, 128, 1),
                    ]
                    wide = rng.integers(-3, 4, (15, 15)).astype(float)
                    wide[7, 7] = 20
                    kernels.append((wide, ";".join(",".join(str(int(x)) for x in row) for row in wide), None, 0,
                                    wide.sum() or 1))
                    for weights, text, divisor, offset, automatic in kernels:
                        op = f"convolve:kernel={text},offset={offset},border={border}"
                        if divisor is not None:
                            op += f",divisor={divisor}"
                        t.exact(image, op, ref_convolve(image, weights, divisor or automatic, offset, border),
                                f"convolve {weights.shape} '{text}', {what}")
                # Noise, with no border.
                count = h * w
                v = image.astype(np.float64)
                for seed in (0, 12345):
                    (u,) = splitmix_uniform(seed, count, 1)
                    u = u.reshape(h, w)
                    want = np.where(u < 0.1 / 2, 0, np.where(u < 0.1, 255, image)).astype(np.uint8)
                    t.exact(image, f"noise:type=saltpepper,density=0.1,seed={seed}", want,
                            f"salt and pepper seed {seed}, {w} x {h} {kind}")
                    t.exact(image, f"noise:type=uniform,range=30,seed={seed}", limited(v + 30 * (2 * u - 1)),
                            f"uniform seed {seed}, {w} x {h} {kind}")
                    u0, u1 = (a.reshape(h, w) for a in splitmix_uniform(seed, count, 2))
                    real = v + 25 * np.sqrt(-2 * np.log(1 - u0)) * np.cos(2 * np.pi * u1)
                    t.within(image, f"noise:type=gaussian,sigma=25,seed={seed}", np.floor(real + 0.5), f"gaussian noise seed {seed}, {w} x {h} {kind}")
        if which == "small":
            print(f"{t.cases - t.failures} passed, {t.failures} failed")
            return 1 if t.failures else 0
        # The statistics of the noise on a flat image, away from 0 and 255.
        flat = np.full((512, 512), 128, np.uint8)
        got, _ = t.run(flat, "noise:type=gaussian,sigma=20,seed=7")
        t.cases += 1
        diff = got.astype(np.float64) - 128
        if abs(diff.mean()) > 0.2 or abs(diff.std() - 20) > 0.2:
            t.fail("gaussian noise statistics", f"mean {diff.mean():.3f}, deviation {diff.std():.3f}")
        got, _ = t.run(flat, "noise:type=uniform,range=40,seed=7")
        t.cases += 1
        diff = got.astype(np.float64) - 128
        if abs(diff.mean()) > 0.3 or abs(diff.std() - 40 / np.sqrt(3)) > 0.3 or diff.min() < -40 or diff.max() > 40:
            t.fail("uniform noise statistics", f"mean {diff.mean():.3f}, deviation {diff.std():.3f}")
        got, _ = t.run(flat, "noise:type=saltpepper,density=0.2,seed=7")
        t.cases += 1
        salt, pepper = np.mean(got == 255), np.mean(got == 0)
        if abs(salt - 0.1) > 0.005 or abs(pepper - 0.1) > 0.005 or np.any((got != 0) & (got != 255) & (got != 128)):
            t.fail("salt and pepper statistics", f"salt {salt:.4f}, pepper {pepper:.4f}")
    print(f"{t.cases - t.failures} passed, {t.failures} failed")
    return 1 if t.failures else 0


if __name__ == "__main__":
    sys.exit(main())
