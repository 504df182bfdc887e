#!/usr/bin/env python3
"""The whole path on a 16384 x 16384 8-bit image (256 MB of pixels), in the
real program under Xvfb: open, scroll, zoom, negate, a filter, save. Prints
the time of each step and the program's peak memory against its budget of
1.5 times the pixel bytes plus 100 MB, plus the undo history: a copy of the
image as it was before each of the two steps that change it (negate and
lowpass).

usage: large_image_memory.py PATH-TO-tessoral [SIDE]
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
from desktop import Desktop  # noqa: E402


def write_large_bmp(path, side):
    """A gray 8-bit BMP of side x side pixels with a diagonal pattern."""
    base = bytes((x * 7) & 0xFF for x in range(side + 256))
    table = b"".join(bytes((g, g, g, 0)) for g in range(256))
    offset = 14 + 40 + len(table)
    size = side * side
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + size, 0, 0, offset))
        f.write(struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 0, size, 2835, 2835, 256, 0))
        f.write(table)
        for y in range(side):
            s = y % 256
            f.write(base[s:s + side])


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    program = os.path.abspath(sys.argv[1])
    side = int(sys.argv[2]) if len(sys.argv) > 2 else 16384
    tmp = tempfile.mkdtemp(prefix="tessoral-large-")
    desktop = Desktop()
    desktop.start()
    desktop.env["XDG_RUNTIME_DIR"] = tmp
    desktop.env["HOME"] = tmp
    proc = None
    try:
        image = os.path.join(tmp, "large.bmp")
        saved = os.path.join(tmp, "saved.bmp")
        write_large_bmp(image, side)
        proc = subprocess.Popen([program], env=desktop.env, cwd=tmp,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        d = desktop
        about = d.wait_for("^About Tessoral$")
        d.key(about, "Return")
        main_window = d.wait_for("^Tessoral$")
        idle = peak_rss_kib(proc.pid)

        def step(name, action, until):
            start = time.time()
            action()
            until()
            print(f"{name:10s} {time.time() - start:7.2f} s   peak {peak_rss_kib(proc.pid) / 1024:8.1f} MB")

        def title_is(text):
            return lambda: d.wait_for("^" + text + "$", timeout=120)

        def settle():
            # A harmless round trip that returns once the program has handled
            # everything before it: the statistics box opens and closes.
            box = d.wait_for("^Image Statistics$", timeout=120)
            d.key(box, "Return")
            d.wait_gone("^Image Statistics$", timeout=60)

        def open_file():
            d.key(main_window, "ctrl+o")
            dialog = d.wait_for("Open|open")
            d.type(dialog, image)
            d.key(dialog, "Return")
            # The first image of a run that is not 256 x 256 brings the
            # one-time format warning.
            warning = d.wait_for("^Bitmap Format$", timeout=120)
            d.key(warning, "Return")

        def then_stats(keys):
            def run():
                d.key(main_window, *keys)
                d.key(main_window, "F2")
            return run

        step("open", open_file, title_is("Tessoral - large.bmp"))
        step("scroll", then_stats(["Next", "Next", "Right"]), settle)
        step("zoom", then_stats(["ctrl+z"]), settle)
        step("negate", then_stats(["ctrl+n"]), settle)
        step("lowpass", then_stats(["ctrl+l"]), settle)

        def save_as():
            d.key(main_window, "ctrl+a")
            dialog = d.wait_for("Save|save")
            d.key(dialog, "ctrl+a")
            d.type(dialog, saved)
            d.key(dialog, "Return")

        step("save as", save_as, title_is("Tessoral - saved.bmp"))
        peak = peak_rss_kib(proc.pid) / 1024
        d.key(main_window, "ctrl+x")
        proc.wait(timeout=60)
        pixels_mb = side * side / (1024 * 1024)
        history_mb = 2 * pixels_mb  # the image before negate and before lowpass, for undo
        budget = 1.5 * pixels_mb + 100 + history_mb
        print(f"image {side} x {side}: pixels {pixels_mb:.0f} MB; idle program {idle / 1024:.1f} MB")
        print(f"peak memory {peak:.1f} MB, budget {budget:.1f} MB (undo history {history_mb:.0f} MB of it): "
              f"{'within' if peak <= budget else 'OVER'}")
        # The program's result equals the tool's for the same operations.
        reference = os.path.join(tmp, "reference.bmp")
        cli = os.path.join(os.path.dirname(program), "tessoral-cli")
        subprocess.run([cli, "apply", image, reference, "negate", "lowpass"], check=True)
        with open(saved, "rb") as a, open(reference, "rb") as b:
            same = a.read() == b.read()
        print(f"saved file {os.path.getsize(saved)} bytes, equal to tessoral-cli's negate lowpass: {same}")
        return 0 if peak <= budget and same else 1
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
        desktop.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
