#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessoral-cli stats on hostile TIFF and JPEG files: a 134-byte TIFF that
claims 32767 x 1 pixels of 65535 samples (8 and 16 bits), a 433 KB tiled
TIFF read through libtiff's RGBA interface whose tiles cannot be decoded,
and a progressive JPEG with 3000 scans more than its encoder wrote. Each
runs with and without an address-space limit of 1 GB and is killed after
10 s; prints the time, the peak memory and the outcome against the budget
of 1 s and 100 MB. Every one must be refused.

usage: hostile_tiff_jpeg.py PATH-TO-tessoral-cli [SEED-FOLDER]
With SEED-FOLDER, the files are also written there (the fuzz seeds).
"""

import io
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time

TIME_BUDGET = 1.0  # seconds
MEMORY_BUDGET = 100 * 1024  # KiB
ADDRESS_LIMIT = 1000000 * 1024  # bytes, as ulimit -v 1000000


def tiff(entries, tail=0):
    """A little-endian TIFF of one directory; entries are (tag, type, values),
    type 3 SHORT or 4 LONG; long values follow the directory."""
    entries = sorted(entries)
    after = 8 + 2 + 12 * len(entries) + 4
    head = bytearray(b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries)))
    extra = bytearray()
    for tag, kind, values in entries:
        size = 2 if kind == 3 else 4
        packed = struct.pack("<" + ("H" if kind == 3 else "I") * len(values), *values)
        if len(packed) <= 4:
            field = packed.ljust(4, b"\0")
        else:
            field = struct.pack("<I", after + len(extra))
            extra += packed
        head += struct.pack("<HHI", tag, kind, len(values)) + field
        del size
    head += b"\0\0\0\0"
    return bytes(head + extra) + b"\x5a" * tail


def many_samples(bits):
    return tiff([(256, 4, [32767]), (257, 4, [1]), (258, 3, [bits]), (259, 3, [1]), (262, 3, [1]),
                 (273, 4, [8]), (277, 3, [65535]), (278, 4, [1]), (279, 4, [126]), (284, 3, [1])])


def tiled_rgba():
    w, h, tile = 16384, 16000, 256
    tiles = ((w + tile - 1) // tile) * ((h + tile - 1) // tile) * 3
    junk = 8 + 2 + 12 * 12 + 4 + 6 + 6 + 8 * tiles
    return tiff([(256, 4, [w]), (257, 4, [h]), (258, 3, [8, 8, 8]), (259, 3, [8]), (262, 3, [2]),
                 (277, 3, [3]), (284, 3, [2]), (322, 4, [tile]), (323, 4, [tile]),
                 (324, 4, [junk] * tiles), (325, 4, [64] * tiles), (339, 3, [1, 1, 1])],
                433 * 1024 - junk)


def many_scans():
    from PIL import Image
    # A gentle ramp: its AC scans are little more than runs of empty blocks.
    image = Image.linear_gradient("L").resize((4096, 4096))
    out = io.BytesIO()
    image.save(out, "JPEG", progressive=True, quality=80)
    data = out.getvalue()
    # The shortest scan (its SOS segment and entropy data), repeated.
    starts = [i for i in range(len(data) - 1) if data[i] == 0xFF and data[i + 1] == 0xDA]
    ends = starts[1:] + [len(data) - 2]
    scan = min((data[a:b] for a, b in zip(starts, ends)), key=len)
    return data[:-2] + scan * 3000 + b"\xff\xd9"


def run(cli, path, limited):
    start = time.monotonic()
    limit = (lambda: resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_LIMIT, ADDRESS_LIMIT))) if limited else None
    proc = subprocess.Popen([cli, "stats", path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            preexec_fn=limit)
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
    message = err[-1] if err else ""
    if message.endswith(")") and " (" in message:
        message = message[message.rindex(" (") + 2:-1]
    return seconds, usage.ru_maxrss, os.waitstatus_to_exitcode(status), message


def main():
    cli = os.path.abspath(sys.argv[1])
    seeds = sys.argv[2] if len(sys.argv) > 2 else None
    tmp = tempfile.mkdtemp(prefix="tessoral-hostile-")
    try:
        files = [("hostile_samples65535.tif", many_samples(8)), ("hostile_samples65535_16bit.tif", many_samples(16)),
                 ("hostile_tiled_rgba.tif", tiled_rgba()), ("hostile_3000_scans.jpg", many_scans())]
        print(f"{'input':34} {'limit':>5} {'size':>8} {'time':>8} {'peak':>9}  status  reason")
        over = 0
        for name, data in files:
            path = os.path.join(tmp, name)
            with open(path, "wb") as f:
                f.write(data)
            if seeds:
                shutil.copy(path, os.path.join(seeds, name))
            for limited in (True, False):
                seconds, peak, code, message = run(cli, path, limited)
                within = seconds <= TIME_BUDGET and peak <= MEMORY_BUDGET and code == 1
                over += not within
                print(f"{name:34} {'1 GB' if limited else 'none':>5} {len(data) // 1024:6}KB {seconds:7.3f}s "
                      f"{peak / 1024:7.1f}MB  {code:6}  {message[:60]}{'' if within else '   <-- over budget'}")
        print(f"budget: {TIME_BUDGET} s and {MEMORY_BUDGET // 1024} MB each, refused; "
              f"{2 * len(files) - over} of {2 * len(files)} within")
        return 0 if over == 0 else 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
