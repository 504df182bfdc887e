#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessoral-cli's crop and profile against numpy: crop on 1-, 4- and 8-bit
palette images, 8-bit gray and 24-bit colour at odd sizes and offsets is the
numpy slice image[y:y+h, x:x+w] with the colour table kept (files written
here with numpy, read back with Pillow), and the profile of a row or a
column is the numpy slice of it, of a diagonal the pixels at the rounded
points.

Usage: region_interop.py TESSORAL_CLI
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

CLI = os.path.abspath(sys.argv[1])
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def write_bmp(path, pixels, bits, palette=None):
    """A bottom-up BMP of `pixels` (indices, or h x w x 3 RGB for 24 bits)."""
    h, w = pixels.shape[:2]
    row = (w * bits + 31) // 32 * 4
    rows = []
    for y in range(h - 1, -1, -1):
        line = pixels[y]
        if bits == 24:
            data = line[:, ::-1].astype(np.uint8).tobytes()
        elif bits == 8:
            data = line.astype(np.uint8).tobytes()
        else:
            per = 8 // bits
            padded = np.zeros((w + per - 1) // per * per, np.uint8)
            padded[:w] = line
            groups = padded.reshape(-1, per)
            shifts = np.array([8 - bits * (i + 1) for i in range(per)], np.uint8)
            data = np.bitwise_or.reduce(groups << shifts, axis=1).astype(np.uint8).tobytes()
        rows.append(data + b"\0" * (row - len(data)))
    table = b""
    if palette is not None:
        table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(table)
    body = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(body), 2835, 2835,
                       len(palette) if palette is not None else 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + table + body)


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True)


def main():
    rng = np.random.default_rng(21)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.bmp")
        out = os.path.join(tmp, "out.bmp")
        kinds = [(1, 2), (4, 16), (8, 256), (8, 40), (24, 0)]
        for bits, colours in kinds:
            for (w, h) in [(37, 23), (64, 1), (1, 50), (101, 77)]:
                if bits == 24:
                    image = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
                    palette = None
                else:
                    image = rng.integers(0, colours, (h, w), dtype=np.uint8)
                    palette = [tuple(int(v) for v in rng.integers(0, 256, 3)) for _ in range(colours)]
                    if colours == 256:
                        palette = [(i, i, i) for i in range(256)]
                write_bmp(src, image, bits, palette)
                for _ in range(6):
                    x = int(rng.integers(0, w))
                    y = int(rng.integers(0, h))
                    cw = int(rng.integers(1, w - x + 1))
                    ch = int(rng.integers(1, h - y + 1))
                    name = "%d-bit %d colours %dx%d crop %d,%d %dx%d" % (bits, colours, w, h, x, y, cw, ch)
                    r = run("apply", src, out, "crop:x=%d,y=%d,w=%d,h=%d" % (x, y, cw, ch))
                    check(r.returncode == 0, name + ": " + r.stderr.decode())
                    if r.returncode != 0:
                        continue
                    with Image.open(out) as got:
                        check(got.size == (cw, ch), name + ": size")
                        expected = image[y:y + ch, x:x + cw]
                        if bits == 24:
                            check(got.mode == "RGB", name + ": mode " + got.mode)
                            check(np.array_equal(np.asarray(got.convert("RGB")), expected), name + ": pixels")
                        elif got.mode == "P":
                            pal = got.getpalette()[: 3 * colours]
                            check(pal == [c for rgb in palette for c in rgb], name + ": colour table")
                            check(np.array_equal(np.asarray(got), expected), name + ": pixels")
                        else:
                            # Pillow reads a gray ramp as L (and a black and white
                            # table as 1): the pixels are then the levels.
                            levels = np.array([p[0] for p in palette], np.uint8)
                            check(np.array_equal(np.asarray(got.convert("L")), levels[expected]), name + ": pixels")
                bad = run("apply", src, out + ".no", "crop:x=%d,y=0,w=2,h=1" % w)
                check(bad.returncode == 1 and not os.path.exists(out + ".no"), "%d-bit: a crop beyond the image" % bits)

        # The profile of a row and of a column are numpy slices; a diagonal
        # reads the pixels at the rounded points.
        gray = rng.integers(0, 256, (45, 70), dtype=np.uint8)
        write_bmp(src, gray, 8, [(i, i, i) for i in range(256)])

        def profile(*points):
            r = run("profile", src, *points)
            check(r.returncode == 0, "profile " + " ".join(points) + ": " + r.stderr.decode())
            return [line.split() for line in r.stdout.decode().splitlines()]

        lines = profile("10,20", "60,20")
        check(len(lines) == 51, "a row from 10 to 60 has 51 samples")
        check([int(v) for _, v in lines] == gray[20, 10:61].tolist(), "the row's values")
        check([float(d) for d, _ in lines] == list(range(51)), "the row's distances")
        lines = profile("33,44", "33,0")
        check([int(v) for _, v in lines] == gray[0:45, 33][::-1].tolist(), "a column read upwards")
        lines = profile("0,0", "69,23")
        t = np.arange(70)
        xs = (t * 69 + 69 // 2) // 69  # x = i exactly
        ys = np.floor(23 * t / 69.0 + 0.5).astype(int)
        check([int(v) for _, v in lines] == gray[ys, xs].tolist(), "a diagonal at the rounded points")
        check(abs(float(lines[-1][0]) - np.hypot(69, 23)) < 5e-4, "the diagonal's length")

    if failures:
        print("%d failures" % len(failures))
        return 1
    print("crop and profile agree with numpy")
    return 0


if __name__ == "__main__":
    sys.exit(main())
