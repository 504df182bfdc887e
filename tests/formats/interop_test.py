#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessoral-cli against files written by Pillow and ImageMagick, and its own
files read back by Pillow: every kind of image (gray, palette, RGB, 16-bit,
with alpha, bilevel, CMYK, floating point, tiled) in every format (GIF
among them) must open with the pixels those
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


def magick_samples(path, channels, depth=16):
    """ImageMagick's own samples of `path` as integers, MSB first."""
    raw = subprocess.run(["convert", path, "-depth", str(depth), "-endian", "MSB", channels + ":-"], check=True,
                         capture_output=True).stdout
    if depth == 8:
        return list(raw)
    return [(raw[i] << 8 | raw[i + 1]) for i in range(0, len(raw), 2)]


def float_tiff(samples):
    """An uncompressed little-endian TIFF of one strip of 64-bit float gray."""
    import struct
    h, w = samples.shape
    data = samples.tobytes()
    entries = [(256, 4, w), (257, 4, h), (258, 3, 64), (259, 3, 1), (262, 3, 1), (273, 4, 8),
               (277, 3, 1), (278, 4, h), (279, 4, len(data)), (339, 3, 3)]
    ifd = struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
        for tag, kind, value in entries) + b"\0\0\0\0"
    return b"II*\0" + struct.pack("<I", 8 + len(data)) + data + ifd


def unink(c, k):
    """CMYK ink to the colour shown, as Pillow converts it."""
    nk = 255 - k
    t = c * nk + 128
    return nk - (((t >> 8) + t) >> 8)


def run_new_kinds(colour, gray):
    import numpy as np
    w, h = colour.size
    as_rgb = lambda values: [(v, v, v) for v in values]
    # CMYK JPEG as Pillow writes it (plain CMYK) and as ImageMagick writes it
    # (YCCK), both with inverted ink: the colours Pillow shows.
    colour.convert("CMYK").save("pillow_cmyk.jpg", quality=92)
    subprocess.run(["convert", "source.ppm", "-colorspace", "CMYK", "-quality", "92", "magick_ycck.jpg"], check=True)
    for path in ("pillow_cmyk.jpg", "magick_ycck.jpg"):
        opens_as(path, rgb(path), 24, f"{path} (CMYK/YCCK JPEG)")
    # 16-bit CMYK TIFF: ImageMagick's samples rounded to 8 bits, then the
    # ink converted as Pillow converts it.
    subprocess.run(["convert", "source.ppm", "+noise", "Uniform", "-colorspace", "CMYK", "-depth", "16",
                    "magick_cmyk16.tif"], check=True)
    v = [(x * 255 + 32767) // 65535 for x in magick_samples("magick_cmyk16.tif", "cmyk")]
    expected = [(unink(v[i], v[i + 3]), unink(v[i + 1], v[i + 3]), unink(v[i + 2], v[i + 3]))
                for i in range(0, len(v), 4)]
    opens_as("magick_cmyk16.tif", expected, 24, "ImageMagick 16-bit CMYK TIFF")
    # Floating-point TIFF: [0, 1] is black to white; samples outside are
    # scaled from the least to the greatest, with a note.
    rng = np.random.RandomState(7)
    unit = rng.rand(h, w).astype(np.float32)
    Image.fromarray(unit).save("pillow_float32.tif")
    levels = np.floor(unit.astype(np.float64) * 255 + 0.5).astype(int).ravel().tolist()
    opens_as("pillow_float32.tif", as_rgb(levels), 8, "Pillow 32-bit float TIFF")
    wide = (unit * 20 - 5).astype(np.float32)
    Image.fromarray(wide).save("pillow_float32_wide.tif")
    lo, hi = float(wide.min()), float(wide.max())
    levels = np.clip(np.floor((wide.astype(np.float64) - lo) / (hi - lo) * 255 + 0.5), 0, 255).astype(int)
    opens_as("pillow_float32_wide.tif", as_rgb(levels.ravel().tolist()), 8, "Pillow 32-bit float TIFF beyond [0, 1]")
    r = cli("stats", "pillow_float32_wide.tif")
    check("levels scaled from" in r.stderr, f"the scaled float TIFF has a note: {r.stderr.strip()}")
    # 64-bit samples (which Pillow does not write): the same file by hand.
    doubles = (unit.astype(np.float64) * 3 - 1).astype("<f8")
    with open("float64.tif", "wb") as f:
        f.write(float_tiff(doubles))
    lo, hi = float(doubles.min()), float(doubles.max())
    levels = np.clip(np.floor((doubles - lo) / (hi - lo) * 255 + 0.5), 0, 255).astype(int)
    opens_as("float64.tif", as_rgb(levels.ravel().tolist()), 8, "64-bit float TIFF")
    # GIF: the first frame with its palette, as Pillow shows it.
    palette = colour.convert("P", palette=Image.ADAPTIVE, colors=60)
    palette.save("pillow.gif")
    opens_as("pillow.gif", rgb("pillow.gif"), 8, "Pillow GIF")
    colour.convert("P", palette=Image.ADAPTIVE, colors=2).save("pillow_two.gif")
    # (Pillow writes a table of four entries for two colours: 4 bits held.)
    opens_as("pillow_two.gif", rgb("pillow_two.gif"), 4, "Pillow GIF of two colours")
    subprocess.run(["convert", "source.ppm", "-interlace", "GIF", "magick_interlaced.gif"], check=True)
    opens_as("magick_interlaced.gif", rgb("magick_interlaced.gif"), 8, "ImageMagick interlaced GIF")
    frames = [palette.copy(), palette.transpose(Image.FLIP_LEFT_RIGHT)]
    frames[0].save("pillow_frames.gif", save_all=True, append_images=frames[1:])
    opens_as("pillow_frames.gif", rgb("pillow_frames.gif"), 8, "Pillow GIF of two frames: the first")
    # A first frame smaller than its screen: the rest is colour 0, or the
    # frame's transparent colour (3 here) when it names one.
    table = bytes([0, 0, 0, 10, 20, 30, 200, 100, 50, 1, 2, 3])
    frame = b"," + bytes([1, 0, 2, 0, 3, 0, 1, 0, 0]) + bytes([2, 2, 0xCC, 0x52, 0])  # indices 1 3 1
    for name, control in (("part.gif", b""), ("part_transparent.gif", b"!\xf9\x04\x01\x00\x00\x03\x00")):
        with open(name, "wb") as f:
            f.write(b"GIF89a" + bytes([5, 0, 4, 0, 0x81, 2, 0]) + table + control + frame + b";")
        opens_as(name, rgb(name), 4, f"GIF {name}: a frame smaller than the screen")
    # Tiled 16-bit gray TIFF: gray, rounded as Pillow's samples round.
    subprocess.run(["convert", "source.ppm", "+noise", "Uniform", "-colorspace", "Gray", "-depth", "16",
                    "-define", "tiff:tile-geometry=16x16", "-compress", "zip", "magick_tiled_gray16.tif"], check=True)
    samples = list(Image.open("magick_tiled_gray16.tif").getdata())
    check(max(samples) > 255, "the tiled file has 16-bit samples")
    opens_as("magick_tiled_gray16.tif", as_rgb([(x * 255 + 32767) // 65535 for x in samples]), 8,
             "ImageMagick tiled 16-bit gray TIFF")
    # A TIFF save keeps the file's compression; a new TIFF is deflate with
    # the horizontal predictor. Pillow reads back the negated pixels.
    for compression in ("raw", "tiff_lzw", "tiff_adobe_deflate"):
        path = f"keep_{compression}.tif"
        gray.save(path, compression=compression)
        out = f"keep_{compression}.out.tif"
        r = cli("apply", path, out, "negate")
        check(r.returncode == 0, f"apply {path} {out} negate: {r.stderr.strip()}")
        if r.returncode != 0:
            continue
        back = Image.open(out)
        check(back.info.get("compression") == compression,
              f"{out}: compression {back.info.get('compression')}, expected {compression}")
        check(list(back.getdata()) == [255 - x for x in gray.getdata()], f"{out}: pixels differ")
    gray.save("fresh.bmp")
    cli("apply", "fresh.bmp", "fresh.tif")
    back = Image.open("fresh.tif")
    check(back.info.get("compression") == "tiff_adobe_deflate" and back.tag_v2.get(317) == 2,
          "a new TIFF is deflate with the horizontal predictor")
    check(list(back.getdata()) == list(gray.getdata()), "the new TIFF reads back with the same pixels")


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

    run_new_kinds(colour, gray)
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
