#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessoral-cli against files written by Pillow and ImageMagick, and its own
files read back by Pillow: every kind of image (gray, palette, RGB, 16-bit,
with alpha, bilevel) in every format must open with the pixels those
programs see, and every writable format must come back with the same pixels.

Usage: interop_test.py TESSORAL_CLI
"""
import os
import random
import subprocess
import sys
import tempfile

from PIL import Image

CLI = os.path.abspath(sys.argv[1])
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def cli(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True)


def rgb(path):
    return list(Image.open(path).convert("RGB").getdata())


def luma(c):
    r, g, b = c
    return (299 * r + 587 * g + 114 * b + 500) // 1000


def bits_of(path):
    out = cli("stats", path)
    if out.returncode != 0:
        return None
    for line in out.stdout.splitlines():
        if line.startswith("Bits per pixel:"):
            return int(line.split(":")[1])
    return None


def opens_as(path, expected, bits, what):
    """tessoral-cli reads `path` and writes PPM; Pillow reads that back."""
    out = path + ".out.ppm"
    r = cli("apply", path, out)
    check(r.returncode == 0, f"{what}: apply failed: {r.stderr.strip()}")
    if r.returncode != 0:
        return
    check(rgb(out) == expected, f"{what}: pixels differ")
    got = bits_of(path)
    check(got == bits, f"{what}: {got} bits per pixel, expected {bits}")


def main():
    with tempfile.TemporaryDirectory(prefix="tessoral-interop-") as work:
        os.chdir(work)
        return run_all()


def run_all():
    random.seed(12)
    w, h = 23, 17
    colour = Image.new("RGB", (w, h))
    colour.putdata([(random.randrange(256), random.randrange(256), random.randrange(256)) for _ in range(w * h)])
    gray = colour.convert("L")
    palette16 = colour.convert("P", palette=Image.ADAPTIVE, colors=16)
    palette256 = colour.convert("P", palette=Image.ADAPTIVE, colors=256)
    bilevel = gray.point(lambda v: 255 if v > 127 else 0).convert("1")
    rgba = colour.copy()
    rgba.putalpha(77)
    la = gray.copy().convert("LA")
    samples16 = [random.randrange(65536) for _ in range(w * h)]
    gray16 = Image.new("I;16", (w, h))
    gray16.putdata(samples16)
    levels16 = [(v * 255 + 32767) // 65535 for v in samples16]
    as_rgb = lambda values: [(v, v, v) for v in values]

    # ---- Written by Pillow ----
    pillow = [
        ("gray.png", gray, {}, 8), ("gray.tif", gray, {}, 8), ("gray.pgm", gray, {}, 8),
        ("palette16.png", palette16, {"bits": 4}, 4), ("palette256.png", palette256, {}, 8),
        ("palette.tif", palette256, {}, 8), ("colour.png", colour, {}, 24),
        ("colour.tif", colour, {"compression": "tiff_lzw"}, 24), ("colour.ppm", colour, {}, 24),
        ("rgba.png", rgba, {}, 24), ("rgba.tif", rgba, {"compression": "tiff_adobe_deflate"}, 24),
        ("gray_alpha.png", la, {}, 8), ("bilevel.png", bilevel, {}, 1), ("bilevel.tif", bilevel, {}, 1),
        ("bilevel_g4.tif", bilevel, {"compression": "group4"}, 1), ("bilevel.pbm", bilevel, {}, 1),
        ("gray_interlaced.png", gray, {"interlace": 1}, 8),
    ]
    for name, image, options, bits in pillow:
        path = "pillow_" + name
        image.save(path, **options)
        expected = list(image.convert("RGB").getdata()) if image.mode not in ("RGBA", "LA") else \
            list(image.convert("RGB").getdata()) if image.mode == "RGBA" else as_rgb(list(image.getchannel(0).getdata()))
        opens_as(path, expected, bits, f"Pillow {name}")
    for name in ("gray16.png", "gray16.tif"):
        path = "pillow_" + name
        gray16.save(path)
        opens_as(path, as_rgb(levels16), 8, f"Pillow {name} (16-bit)")
    for name, image, bits in (("colour.jpg", colour, 24), ("gray.jpg", gray, 8)):
        path = "pillow_" + name
        image.save(path, quality=90)
        opens_as(path, rgb(path), bits, f"Pillow {name}")

    # ---- Written by ImageMagick ----
    colour.save("source.ppm")
    magick = [
        ("colour.png", ["PNG24:"], 24), ("palette.png", ["-colors", "50", "PNG8:"], 8),
        ("gray.png", ["-colorspace", "Gray", "-depth", "8"], 8),
        ("alpha.png", ["-alpha", "set", "-channel", "A", "-evaluate", "set", "40%", "+channel", "PNG32:"], 24),
        ("colour.tif", [], 24), ("gray.tif", ["-colorspace", "Gray", "-depth", "8"], 8),
        ("palette.tif", ["-colors", "40", "-type", "Palette"], 8),
        ("alpha.tif", ["-alpha", "set", "-channel", "A", "-evaluate", "set", "40%", "+channel"], 24),
        ("plain.pgm", ["-colorspace", "Gray", "-compress", "none"], 8),
        ("plain.ppm", ["-compress", "none"], 24), ("raw.pgm", ["-colorspace", "Gray"], 8),
        ("raw.ppm", [], 24), ("plain.pbm", ["-threshold", "50%", "-compress", "none"], 1),
        ("raw.pbm", ["-threshold", "50%"], 1), ("colour.jpg", ["-quality", "85"], 24),
        ("gray.jpg", ["-colorspace", "Gray"], 8),
        ("colour_interlaced.png", ["-interlace", "PNG", "PNG24:"], 24),
        ("gray_interlaced.png", ["-colorspace", "Gray", "-depth", "8", "-interlace", "PNG"], 8),
        ("palette2_interlaced.png", ["-colors", "4", "-interlace", "PNG", "-define", "png:bit-depth=2", "PNG8:"], 4),
        ("palette2.png", ["-colors", "4", "-define", "png:bit-depth=2", "PNG8:"], 4),
        ("gray4.png", ["-colorspace", "Gray", "-depth", "4"], 8),
    ]
    for name, options, bits in magick:
        path = "magick_" + name
        prefix = options[-1] if options and options[-1].endswith(":") else ""
        args = options[:-1] if prefix else options
        subprocess.run(["convert", "source.ppm", *args, prefix + path], check=True)
        opens_as(path, rgb(path), bits, f"ImageMagick {name}")
    # 16-bit files, against ImageMagick's own samples rounded to 8 bits.
    for name, options, bits in (("colour16.png", ["-depth", "16", "PNG48:"], 24),
                                ("gray16.png", ["-colorspace", "Gray", "-depth", "16"], 8),
                                ("colour16_interlaced.png", ["-depth", "16", "-interlace", "PNG", "PNG48:"], 24),
                                ("colour16.tif", ["-depth", "16"], 24),
                                ("gray16.pgm", ["-colorspace", "Gray", "-depth", "16"], 8)):
        path = "magick_" + name
        prefix = options[-1] if options[-1].endswith(":") else ""
        args = options[:-1] if prefix else options
        subprocess.run(["convert", "source.ppm", "+noise", "Uniform", *args, prefix + path], check=True)
        raw = subprocess.run(["convert", path, "-depth", "16", "-endian", "MSB", "rgb:-"], check=True,
                             capture_output=True).stdout
        values = [(raw[i] << 8 | raw[i + 1]) for i in range(0, len(raw), 2)]
        scaled = [(v * 255 + 32767) // 65535 for v in values]
        opens_as(path, [tuple(scaled[i:i + 3]) for i in range(0, len(scaled), 3)], bits, f"ImageMagick {name}")

    # ---- 16- and 32-bit BMP: colour at 24 bits, alpha dropped, with the
    # pixels Pillow reads ----
    rgba.save("pillow_rgba.bmp")
    opens_as("pillow_rgba.bmp", rgb("pillow_rgba.bmp"), 24, "Pillow rgba.bmp (32 bits)")
    deep = [
        ("alpha.bmp", ["-alpha", "set", "-channel", "A", "-evaluate", "set", "40%", "+channel"]),
        ("alpha_v3.bmp", ["-alpha", "set", "-channel", "A", "-evaluate", "set", "40%", "+channel", "BMP3:"]),
        ("rgb565.bmp", ["-define", "bmp:subtype=RGB565"]),
        ("rgb555.bmp", ["-define", "bmp:subtype=RGB555"]),
    ]
    for name, options in deep:
        path = "magick_" + name
        prefix = options[-1] if options[-1].endswith(":") else ""
        args = options[:-1] if prefix else options
        subprocess.run(["convert", "source.ppm", *args, prefix + path], check=True)
        opens_as(path, rgb(path), 24, f"ImageMagick {name}")
        # Saved as 24-bit BMP, with the same pixels.
        r = cli("apply", path, path + ".24.bmp")
        check(r.returncode == 0 and bits_of(path + ".24.bmp") == 24 and rgb(path + ".24.bmp") == rgb(path),
              f"ImageMagick {name} saved as 24-bit BMP")

    # ---- Round trips: what tessoral-cli writes, Pillow reads ----
    colour.save("rt_colour.bmp")
    gray.save("rt_gray.bmp")
    palette16.save("rt_palette.bmp")
    for source, modes in (("rt_colour.bmp", {"png": "RGB", "tif": "RGB", "ppm": "RGB", "pgm": "RGB"}),
                          ("rt_gray.bmp", {"png": "L", "tif": "L", "ppm": "L", "pgm": "L"}),
                          ("rt_palette.bmp", {"png": "P", "tif": "P", "ppm": "RGB", "pgm": "RGB"})):
        expected = rgb(source)
        for ext, mode in modes.items():
            out = source + "." + ext
            r = cli("apply", source, out)
            check(r.returncode == 0, f"round trip {out}: {r.stderr.strip()}")
            if r.returncode != 0:
                continue
            back = Image.open(out)
            check(back.mode == mode, f"round trip {out}: Pillow sees mode {back.mode}, expected {mode}")
            check(rgb(out) == expected, f"round trip {out}: pixels differ")
    # Large enough for the image data to be deflated in many bands: Pillow
    # reads back every pixel, and the file is within a few per cent of
    # what Pillow writes at zlib's default level.
    big = Image.new("RGB", (1500, 900))
    big.putdata([((x * 7 + y) % 256, (x * y) % 256, random.randrange(64)) for y in range(900) for x in range(1500)])
    big.save("rt_big.bmp")
    big.convert("L").save("rt_big_gray.bmp")
    for source in ("rt_big.bmp", "rt_big_gray.bmp"):
        r = cli("apply", source, source + ".png")
        check(r.returncode == 0, f"round trip {source}.png: {r.stderr.strip()}")
        if r.returncode != 0:
            continue
        check(rgb(source + ".png") == rgb(source), f"round trip {source}.png: pixels differ")
        Image.open(source).save(source + ".pillow.png", compress_level=6)
        ratio = os.path.getsize(source + ".png") / os.path.getsize(source + ".pillow.png")
        check(ratio < 1.05, f"round trip {source}.png: {ratio:.3f} times the size of zlib's default level")

    r = cli("apply", "rt_gray.bmp", "refused.jpg")
    check(r.returncode == 1 and "read only" in r.stderr and not os.path.exists("refused.jpg"),
          "writing JPEG is refused and leaves no file")

    # ---- Convert to Gray ----
    colour.save("photo.png")
    r = cli("apply", "photo.png", "out.pgm", "gray", "lowpass")
    check(r.returncode == 0, f"apply photo.png out.pgm gray lowpass: {r.stderr.strip()}")
    cli("apply", "photo.png", "step1.bmp", "gray")
    cli("apply", "step1.bmp", "step2.bmp", "lowpass")
    out = Image.open("out.pgm")
    check(out.mode == "L", "out.pgm is a gray PGM")
    check(list(out.getdata()) == list(Image.open("step2.bmp").convert("L").getdata()),
          "out.pgm holds the lowpass of the luma image")
    check(list(Image.open("step1.bmp").convert("L").getdata()) == [luma(c) for c in colour.getdata()],
          "gray gives the luma of every colour")
    # The non-ramp gray palette: a warning for the operations on indices,
    # and after gray the negation of the levels the colours show.
    subprocess.run(["convert", "photo.png", "-colorspace", "Gray", "-type", "Palette", "-colors", "256",
                    "BMP3:x.bmp"], check=True)
    r = cli("apply", "x.bmp", "indices.bmp", "negate")
    check(r.returncode == 0 and "warning" in r.stderr, "a gray operation on a non-ramp palette warns and succeeds")
    r = cli("apply", "x.bmp", "neg.pgm", "gray", "negate")
    check(r.returncode == 0 and "warning" not in r.stderr, "gray first: no warning")
    check(list(Image.open("neg.pgm").getdata()) == [255 - luma(c) for c in rgb("x.bmp")],
          "the non-ramp palette converts to its levels and negates correctly")

    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
