#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessoral-cli stats on input that is not an ordinary BMP file: a named pipe
with no writer, devices by name and on standard input, an endless pipe after
a valid header, headers that claim far more than arrives, a 1 x 1 file
made 8 GiB large by a hole that claims 2147483647 colours, a 1 MB PNG that
inflates to a valid 32767 x 32767 image, a 400 KB interlaced 16-bit PNG
whose image data cannot hold what it claims, and a 1 x 1 PGM, a JPEG and a
TIFF file each followed by endless zeros. Each runs under
an address-space limit of 1 GB (ulimit -v 1000000) and is killed after 10 s.
Prints the time, the peak memory and the outcome of each against the budget
of 1 s and 100 MB; all but the last are refused.

usage: untrusted_input.py PATH-TO-tessoral-cli
"""

import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

TIME_BUDGET = 1.0  # seconds
MEMORY_BUDGET = 100 * 1024  # KiB
ADDRESS_LIMIT = 1000000 * 1024  # bytes, as ulimit -v 1000000


def bmp_header(width, height, bits, colours_used=0, data_offset=None, table_entries=None):
    """File header and 40-byte information header (no table, no pixels)."""
    entries = table_entries if table_entries is not None else (colours_used or (1 << bits if bits <= 8 else 0))
    offset = data_offset if data_offset is not None else 14 + 40 + 4 * entries
    row = (width * bits + 31) // 32 * 4
    head = b"BM" + struct.pack("<IHHI", (offset + row * height) & 0xFFFFFFFF, 0, 0, offset & 0xFFFFFFFF)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 2835, 2835, colours_used, 0)
    return head + info


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_head(width, height, depth, colour_type, interlace):
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type,
                                                                   0, 0, interlace))


def png_bomb(side):
    """A valid gray PNG of side x side black pixels, deflated as tightly as
    zlib can: one piece of zeros compressed, then repeated (each piece ends
    in a full flush, so every later piece compresses to the same bytes)."""
    raw = (side + 1) * side
    piece = 1 << 20
    z = zlib.compressobj(9)
    first = z.compress(bytes(piece)) + z.flush(zlib.Z_FULL_FLUSH)
    repeated = z.compress(bytes(piece)) + z.flush(zlib.Z_FULL_FLUSH)
    count, rest = divmod(raw, piece)
    last = z.compress(bytes(rest)) + z.flush(zlib.Z_FINISH)
    data = first + repeated * (count - 1) + last[:-4] + struct.pack(">I", (raw % 65521) << 16 | 1)
    return png_head(side, side, 8, 0, 0) + png_chunk(b"IDAT", data) + png_chunk(b"IEND", b"")


def png_claim(width, height, depth, colour_type, interlace, padding):
    """A header's claim, a private chunk of `padding` bytes, and the image
    data of one row."""
    return (png_head(width, height, depth, colour_type, interlace) + png_chunk(b"prVt", b"\x55" * padding) +
            png_chunk(b"IDAT", zlib.compress(bytes(1024))) + png_chunk(b"IEND", b""))


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_LIMIT, ADDRESS_LIMIT))


def run(cli, args, stdin):
    """Runs the tool; returns (seconds, peak KiB, exit status, last message line)."""
    start = time.monotonic()
    proc = subprocess.Popen([cli] + args, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            preexec_fn=limit_memory)
    if stdin not in (None, subprocess.DEVNULL) and hasattr(stdin, "close"):
        stdin.close()
    deadline = start + 10
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            proc.kill()
            pid, status, usage = os.wait4(proc.pid, 0)
            break
        time.sleep(0.002)
    seconds = time.monotonic() - start
    err = proc.stderr.read().decode(errors="replace").strip().splitlines()
    code = os.waitstatus_to_exitcode(status)
    message = err[-1] if err else ""
    if message.endswith(")") and " (" in message:
        message = message[message.rindex(" (") + 2:-1]  # the reason
    # ru_maxrss counts from the fork, so it includes the memory this script
    # had then: an upper bound of the tool's own.
    return seconds, usage.ru_maxrss, code, message


def main():
    cli = os.path.abspath(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="tessoral-untrusted-")
    try:
        fifo = os.path.join(tmp, "f.bmp")
        os.mkfifo(fifo)
        sparse = os.path.join(tmp, "sparse.bmp")
        with open(sparse, "wb") as f:
            f.write(bmp_header(1, 1, 8, colours_used=0x7FFFFFFF))
            f.seek(14 + 40 + 4 * 0x7FFFFFFF)
            f.write(b"\0\0\0\0")
        huge = os.path.join(tmp, "huge.bmp")
        with open(huge, "wb") as f:
            f.write(bmp_header(32767, 32767, 24))
        bomb = os.path.join(tmp, "bomb.png")
        with open(bomb, "wb") as f:
            f.write(png_bomb(32767))
        interlaced = os.path.join(tmp, "interlaced.png")
        with open(interlaced, "wb") as f:
            f.write(png_claim(16000, 16000, 16, 2, 1, 400000))
        one_pgm = os.path.join(tmp, "one.pgm")
        with open(one_pgm, "wb") as f:
            f.write(b"P5 1 1 255\n\x80")
        huge_pgm = os.path.join(tmp, "huge.pgm")
        with open(huge_pgm, "wb") as f:
            f.write(b"P5 32767 32767 255\n")
        seeds = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus-formats")
        jpeg = os.path.join(seeds, "progressive.jpg")
        tiff = os.path.join(seeds, "tiled_lzw.tif")
        one = os.path.join(tmp, "one.bmp")
        with open(one, "wb") as f:
            f.write(bmp_header(1, 1, 8))

        def pipe_from(command):
            p = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            return p.stdout

        cases = [
            # (what, arguments, standard input, expected exit status)
            ("named pipe with no writer", ["stats", fifo], subprocess.DEVNULL, 1),
            ("/dev/zero by name", ["stats", "/dev/zero"], subprocess.DEVNULL, 1),
            ("/dev/urandom by name", ["stats", "/dev/urandom"], subprocess.DEVNULL, 1),
            ("- < /dev/zero", ["stats", "-"], open("/dev/zero", "rb"), 1),
            ("- < /dev/urandom", ["stats", "-"], open("/dev/urandom", "rb"), 1),
            ("cat /dev/zero | -", ["stats", "-"], pipe_from(["cat", "/dev/zero"]), 1),
            ("32767 x 32767 claim, then end | -", ["stats", "-"], pipe_from(["cat", huge]), 1),
            ("8 GiB sparse colour claim", ["stats", sparse], subprocess.DEVNULL, 1),
            ("8 GiB sparse colour claim on -", ["stats", "-"], open(sparse, "rb"), 1),
            ("1 MB PNG bomb of 32767 x 32767", ["stats", bomb], subprocess.DEVNULL, 1),
            ("400 KB interlaced 16-bit PNG claim", ["stats", interlaced], subprocess.DEVNULL, 1),
            ("32767 x 32767 PGM claim, then end | -", ["stats", "-"], pipe_from(["cat", huge_pgm]), 1),
            # Read as far as its headers ask, and described.
            ("1 x 1 image then endless zeros | -", ["stats", "-"],
             pipe_from(["sh", "-c", f"cat '{one}'; cat /dev/zero"]), 0),
            ("1 x 1 PGM then endless zeros | -", ["stats", "-"],
             pipe_from(["sh", "-c", f"cat '{one_pgm}'; cat /dev/zero"]), 0),
            ("JPEG then endless zeros | -", ["stats", "-"], pipe_from(["sh", "-c", f"cat '{jpeg}'; cat /dev/zero"]), 0),
            ("TIFF then endless zeros | -", ["stats", "-"], pipe_from(["sh", "-c", f"cat '{tiff}'; cat /dev/zero"]), 0),
        ]
        print(f"{'input':40} {'time':>8} {'peak':>9}  status  reason")
        over = 0
        for name, args, stdin, expected in cases:
            seconds, peak, code, message = run(cli, args, stdin)
            within = seconds <= TIME_BUDGET and peak <= MEMORY_BUDGET and code == expected
            over += not within
            print(f"{name:40} {seconds:7.3f}s {peak / 1024:7.1f}MB  {code:6}  {message[:70]}"
                  f"{'' if within else '   <-- over budget'}")
        print(f"budget: {TIME_BUDGET} s and {MEMORY_BUDGET // 1024} MB each, with the expected exit status; "
              f"{len(cases) - over} of {len(cases)} within")
        return 0 if over == 0 else 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
