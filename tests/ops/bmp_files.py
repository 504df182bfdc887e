# SPDX-License-Identifier: GPL-3.0-or-later
"""Uncompressed BMP files of every kind the program holds (1, 4 and 8 bits
with a colour table, 24-bit colour), written and read with numpy alone, so
that the interop tests see exactly the indices and colours of a file.

Pixels are top row first: (h, w) indices for a palette image, (h, w, 3)
red, green, blue for 24 bits. A palette is a list of (r, g, b)."""
import struct

import numpy as np


def write_bmp(path, bits, pixels, palette=None):
    pixels = np.asarray(pixels, dtype=np.uint8)
    h, w = pixels.shape[:2]
    row_bytes = (w * bits + 31) // 32 * 4
    rows = []
    for y in range(h - 1, -1, -1):
        line = pixels[y]
        if bits == 24:
            data = line[:, ::-1].tobytes()
        elif bits == 8:
            data = line.tobytes()
        elif bits == 4:
            padded = np.concatenate([line, np.zeros(w % 2, np.uint8)])
            data = ((padded[0::2] << 4) | padded[1::2]).astype(np.uint8).tobytes()
        else:
            data = np.packbits(line).tobytes()
        rows.append(data + b"\0" * (row_bytes - len(data)))
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in (palette or []))
    offset = 14 + 40 + len(colours)
    image = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(image), 2835, 2835,
                       len(palette or []), 0)
    with open(path, "wb") as f:
        f.write(header + info + colours + image)


def read_bmp(path):
    """(bits, palette, pixels) of an uncompressed bottom-up BMP file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:2] == b"BM", path
    offset = struct.unpack_from("<I", data, 10)[0]
    size, w, h, _, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    assert size >= 40 and compression == 0 and h > 0, (size, compression, h)
    used = struct.unpack_from("<I", data, 46)[0]
    count = used if used else (1 << bits if bits <= 8 else 0)
    palette = []
    for i in range(count):
        b, g, r, _ = struct.unpack_from("<BBBB", data, 14 + size + 4 * i)
        palette.append((r, g, b))
    row_bytes = (w * bits + 31) // 32 * 4
    out = np.zeros((h, w, 3) if bits == 24 else (h, w), np.uint8)
    for m in range(h):
        raw = np.frombuffer(data, np.uint8, row_bytes, offset + m * row_bytes)
        y = h - 1 - m
        if bits == 24:
            out[y] = raw[:3 * w].reshape(w, 3)[:, ::-1]
        elif bits == 8:
            out[y] = raw[:w]
        elif bits == 4:
            both = np.stack([raw >> 4, raw & 15], axis=1).reshape(-1)
            out[y] = both[:w]
        else:
            out[y] = np.unpackbits(raw)[:w]
    return bits, palette, out
