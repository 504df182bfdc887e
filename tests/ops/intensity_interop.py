#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessoral-cli's intensity operations against independent references: numpy
for the stretch, log, power law, piecewise stretch, equalization and
matching, scikit-image for every automatic threshold (the same pixels as
image > threshold_M(image), and a refusal where scikit-image raises), OpenCV
for equalize:form=stretch (equalizeHist), on synthetic images of several
sizes, flat and two-level images, and a photograph.

Usage: intensity_interop.py TESSORAL_CLI
"""
import os
import subprocess
import sys
import tempfile
import warnings

import cv2
import numpy as np
import skimage.data
import skimage.filters
from pgm_files import write_pgm, read_pgm

CLI = os.path.abspath(sys.argv[1])
failures = []
warnings.simplefilter("ignore")


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def write_ppm(path, image):
    h, w, _ = image.shape
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(np.ascontiguousarray(image, dtype=np.uint8).tobytes())


def run(folder, image, operation):
    """The tool's result of `operation` on `image`: (pixels or None, stderr)."""
    src = os.path.join(folder, "in.pgm")
    out = os.path.join(folder, "out.pgm")
    write_pgm(src, image)
    if os.path.exists(out):
        os.remove(out)
    r = subprocess.run([CLI, "apply", src, out, operation], capture_output=True, text=True)
    if r.returncode != 0:
        return None, r.stderr.strip(), r.returncode
    return read_pgm(out), "", 0


def round_half_up(x):
    return np.clip(np.floor(x + 0.5), 0, 255).astype(np.uint8)


def stretch_ref(image, low=None, high=None, saturate=None):
    hist = np.bincount(image.ravel(), minlength=256)
    if saturate is not None:
        limit = saturate * image.size / 100.0
        low = int(np.argmax(np.cumsum(hist) > limit))
        high = 255 - int(np.argmax(np.cumsum(hist[::-1]) > limit))
    if low is None:
        low = int(image.min())
    if high is None:
        high = int(image.max())
    v = image.astype(np.float64)
    if high == low:
        return np.where(image < low, 0, np.where(image > high, 255, image)).astype(np.uint8)
    return round_half_up((v - low) * 255.0 / (high - low))


def piecewise_ref(image, r1, s1, r2, s2):
    v = image.astype(np.float64)
    with np.errstate(all="ignore"):
        first = s1 if r1 == 0 else s1 * v / r1
        second = s1 + (s2 - s1) * (v - r1) / (r2 - r1) if r2 > r1 else v * 0
        third = s2 + (255 - s2) * (v - r2) / (255 - r2) if r2 < 255 else v * 0
    out = np.where(v <= r1, first, np.where(v <= r2, second, third))
    return round_half_up(out)


def equalize_ref(image):
    cdf = np.cumsum(np.bincount(image.ravel(), minlength=256))
    return round_half_up(255.0 * cdf[image] / image.size)


def match_ref(image, reference):
    cdf = np.cumsum(np.bincount(image.ravel(), minlength=256)) / image.size
    ref = np.cumsum(np.bincount(reference.ravel(), minlength=256)) / reference.size
    table = np.minimum(np.searchsorted(ref, cdf, side="left"), 255).astype(np.uint8)
    return table[image]


def luma(rgb):
    r, g, b = (rgb[..., i].astype(np.int64) for i in range(3))
    return ((299 * r + 587 * g + 114 * b + 500) // 1000).astype(np.uint8)


def images():
    rng = np.random.default_rng(19)
    out = {}
    out["camera 512x512"] = skimage.data.camera()
    out["moon 512x512"] = skimage.data.moon()
    out["coins 303x384"] = skimage.data.coins()
    out["uniform 7x5"] = rng.integers(0, 256, (5, 7), dtype=np.uint8)
    out["narrow 61x37"] = rng.integers(60, 140, (37, 61), dtype=np.uint8)
    yy, xx = np.mgrid[0:211, 0:333]
    smooth = 128 + 90 * np.sin(xx / 17.0) * np.cos(yy / 11.0) + rng.normal(0, 6, (211, 333))
    out["smooth 333x211"] = np.clip(smooth, 0, 255).astype(np.uint8)
    a = rng.normal(60, 12, (300, 257))
    b = rng.normal(170, 20, (300, 257))
    out["bimodal 257x300"] = np.clip(np.where(rng.random((300, 257)) < 0.35, a, b), 0, 255).astype(np.uint8)
    out["dark 1000x3"] = np.clip(rng.gamma(2.0, 12.0, (3, 1000)), 0, 255).astype(np.uint8)
    out["flat 9x4"] = np.full((4, 9), 77, np.uint8)
    out["one pixel"] = np.array([[200]], np.uint8)
    out["two levels 10/200"] = np.array([[10, 10, 10, 200] * 4] * 3, np.uint8)
    out["two levels 0/255"] = np.array([[0, 255] * 8] * 2, np.uint8)
    out["two levels 5/6"] = np.array([[5, 6, 6] * 5] * 2, np.uint8)
    return out


METHODS = ["otsu", "isodata", "li", "mean", "minimum", "triangle", "yen"]


def main():
    with tempfile.TemporaryDirectory() as folder:
        reference_gray = skimage.data.camera()[::3, ::2]
        ref_gray_path = os.path.join(folder, "reference.pgm")
        write_pgm(ref_gray_path, reference_gray)
        reference_rgb = skimage.data.astronaut()[::4, ::4]
        ref_rgb_path = os.path.join(folder, "reference.ppm")
        write_ppm(ref_rgb_path, reference_rgb)

        for name, image in images().items():
            v = image.astype(np.float64)
            c_log = 255.0 / np.log(256.0)
            cases = [
                ("stretch", stretch_ref(image)),
                ("stretch:low=40,high=180", stretch_ref(image, 40, 180)),
                ("stretch:saturate=1", stretch_ref(image, saturate=1.0)),
                ("stretch:saturate=7.5", stretch_ref(image, saturate=7.5)),
                ("log", round_half_up(c_log * np.log(1.0 + v))),
                ("log:c=30.5", round_half_up(30.5 * np.log(1.0 + v))),
                ("gamma:gamma=0.4", round_half_up(255.0 * 1.0 * (v / 255.0) ** 0.4)),
                ("gamma:gamma=2.2,c=0.8", round_half_up(255.0 * 0.8 * (v / 255.0) ** 2.2)),
                ("gamma:gamma=0.7,c=1.6", round_half_up(255.0 * 1.6 * (v / 255.0) ** 0.7)),
                ("piecewise", piecewise_ref(image, 64, 32, 192, 224)),
                ("piecewise:r1=100,s1=0,r2=100,s2=255", piecewise_ref(image, 100, 0, 100, 255)),
                ("piecewise:r1=0,s1=50,r2=255,s2=200", piecewise_ref(image, 0, 50, 255, 200)),
                ("piecewise:r1=30,s1=200,r2=220,s2=20", piecewise_ref(image, 30, 200, 220, 20)),
                ("threshold:level=99", np.where(image > 99, 255, 0).astype(np.uint8)),
                ("equalize", equalize_ref(image)),
                ("equalize:form=stretch", cv2.equalizeHist(image)),
                ("match:reference=" + ref_gray_path, match_ref(image, reference_gray)),
                ("match:reference=" + ref_rgb_path, match_ref(image, luma(reference_rgb))),
            ]
            for operation, expected in cases:
                got, error, _ = run(folder, image, operation)
                what = f"{name}: {operation.replace(folder + os.sep, '')}"
                check(got is not None, f"{what}: refused: {error}")
                if got is not None:
                    bad = np.argwhere(got != expected)
                    check(bad.size == 0, f"{what}: {len(bad)} pixels differ, first at {bad[:1].tolist()}: "
                                         f"{got[tuple(bad[0])] if bad.size else ''} for "
                                         f"{expected[tuple(bad[0])] if bad.size else ''}")

            for method in METHODS:
                operation = "threshold:method=" + method
                what = f"{name}: {operation}"
                try:
                    t = getattr(skimage.filters, "threshold_" + method)(image)
                    expected = np.where(image > t, 255, 0).astype(np.uint8)
                except (RuntimeError, ValueError):
                    expected = None
                got, error, status = run(folder, image, operation)
                if expected is None:
                    check(got is None and status == 1 and error.startswith("tessoral-cli: " + operation + ": "),
                          f"{what}: scikit-image raises, the tool gave {'pixels' if got is not None else error}")
                else:
                    check(got is not None, f"{what}: refused: {error}")
                    if got is not None:
                        check(np.array_equal(got, expected),
                              f"{what}: {int(np.sum(got != expected))} pixels differ (threshold {t!r})")
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("all intensity operations agree with their references")
    return 0


if __name__ == "__main__":
    sys.exit(main())
