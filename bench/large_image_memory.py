#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The whole path on a 16384 x 16384 8-bit image (256 MB of pixels), in the
real program under Xvfb: open, scroll, zoom, negate, a filter, save. Prints
the time of each step and the program's peak memory against its budget of
1.5 times the pixel bytes plus 100 MB, plus the undo history: a copy of the
image as it was before each of the two steps that change it (negate and
lowpass). Opening, Negate and Lowpass should each show their result within
0.5 s.

A step's time runs from the key that starts it until its result is on the
screen: a patch of the window is read back from the X server every few
milliseconds, and the step ends at the last change of the patch, once the
program has handled everything sent to it (a round trip through the Image
Statistics box) and the patch still shows that content. Negate is checked
to show every pixel of the patch negated. Saving ends when the title shows
the new name.

Then, when tessoral-cli sits beside the program, the same image through
`tessoral-cli apply IN OUT negate` in every format read and written (BMP,
PNG, TIFF, PGM, and from each to the others), each command's peak memory
against its budget of 1.1 times the image's bytes plus 32 MB.

usage: large_image_memory.py PATH-TO-tessoral [SIDE]
       large_image_memory.py --cli PATH-TO-tessoral-cli [SIDE]   (the commands alone)
"""

import ctypes
import ctypes.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
from desktop import Desktop, wait_until, write_gray_bmp  # noqa: E402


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


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class ScreenPatch:
    """Reads a rectangle of the screen straight from the X server: fast
    enough to look every few milliseconds."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open the display {display}")
        self.root = self.x11.XDefaultRootWindow(self.display)
        self.rect = None

    def grab(self):
        """The patch as 32-bit pixels, blue, green, red and a fill byte."""
        x, y, w, h = self.rect
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise RuntimeError("XGetImage failed")
        try:
            if image.contents.bits_per_pixel != 32:
                raise RuntimeError("the screen is not of 32-bit pixels")
            return ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
        finally:
            self.x11.XDestroyImage(image)

    def close(self):
        self.x11.XCloseDisplay(self.display)


NEGATED = bytes(255 - i for i in range(256))


def negated(before, after):
    """Every colour byte of `after` is 255 minus that of `before`."""
    return all(after[c::4] == before[c::4].translate(NEGATED) for c in range(3))


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def cli_memory(cli, side, tmp):
    """Peak memory of `apply IN OUT negate` for every pair of formats."""
    source = os.path.join(tmp, "cli.bmp")
    write_large_bmp(source, side)
    formats = ["bmp", "png", "tif", "pgm"]
    for ext in formats[1:]:
        subprocess.run([cli, "apply", source, os.path.join(tmp, "cli." + ext)], check=True)
    image_mb = side * side / 1e6
    budget = 1.1 * image_mb + 32 * 1.048576
    over = 0
    print(f"\ntessoral-cli apply IN OUT negate on {side} x {side} gray ({image_mb:.0f} MB of pixels), "
          f"budget {budget:.0f} MB")
    for a in formats:
        for b in formats:
            out = os.path.join(tmp, "out." + b)
            start = time.monotonic()
            proc = subprocess.Popen([cli, "apply", os.path.join(tmp, "cli." + a), out, "negate"],
                                    stderr=subprocess.PIPE)
            _, status, usage = os.wait4(proc.pid, 0)
            seconds = time.monotonic() - start
            err = proc.stderr.read().decode(errors="replace").strip()
            peak = usage.ru_maxrss / 1024 * 1.048576
            within = status == 0 and peak <= budget
            over += not within
            print(f"  {a:>4} -> {b:4} {seconds:6.2f} s {peak:7.0f} MB  {'within' if within else 'OVER'} {err}")
            if os.path.exists(out):
                os.remove(out)
    return over


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--cli":
        tmp = tempfile.mkdtemp(prefix="tessoral-large-")
        try:
            return 1 if cli_memory(os.path.abspath(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 16384,
                                   tmp) else 0
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    program = os.path.abspath(sys.argv[1])
    side = int(sys.argv[2]) if len(sys.argv) > 2 else 16384
    tmp = tempfile.mkdtemp(prefix="tessoral-large-")
    desktop = Desktop()
    desktop.start()
    desktop.env["XDG_RUNTIME_DIR"] = tmp
    desktop.env["HOME"] = tmp
    proc = None
    patch = None
    try:
        image = os.path.join(tmp, "large.bmp")
        small = os.path.join(tmp, "small.bmp")
        saved = os.path.join(tmp, "saved.bmp")
        write_large_bmp(image, side)
        write_gray_bmp(small, 40, 30, lambda x, y: 128)
        proc = subprocess.Popen([program], env=desktop.env, cwd=tmp,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        d = desktop
        about = d.wait_for("^About Tessoral$")
        d.key(about, "Return")
        main_window = d.wait_for("^Tessoral$")
        idle = peak_rss_kib(proc.pid)

        def title_is(text):
            return lambda: d.wait_for("^" + text + "$", timeout=120)

        def settle():
            # A harmless round trip that returns once the program has handled
            # everything before it: the statistics box opens and closes.
            d.key(main_window, "F2")
            box = d.wait_for("^Image Statistics$", timeout=120)
            d.key(box, "Return")
            d.wait_gone("^Image Statistics$", timeout=60)

        def open_dialog(path):
            d.key(main_window, "ctrl+o")
            dialog = d.wait_for("Open|open")
            d.type(dialog, path)
            return dialog

        # The first image of a run that is not 256 x 256 brings the one-time
        # format warning: a small one takes it, so that opening the large one
        # is the reading and the showing alone.
        d.key(open_dialog(small), "Return")
        d.key(d.wait_for("^Bitmap Format$", timeout=120), "Return")
        title_is("Tessoral - small.bmp")()

        # The patch: a band across the middle of the client area.
        wx, wy, ww, wh = d.absolute(main_window)
        patch = ScreenPatch(d.display)
        patch.rect = (wx + 10, wy + wh // 2 - 30, ww - 40, 60)

        stable = 1.0  # seconds without a change that end the watching

        def step(name, action, check=None, until=None):
            before = patch.grab()
            start = time.monotonic()
            action()
            last, changed = before, None
            while True:
                shot = patch.grab()
                now = time.monotonic()
                if shot != last:
                    last, changed = shot, now
                if until is None and changed is not None and now - changed >= stable:
                    break
                if until is not None and until():
                    break
                if now - start > 120:
                    raise AssertionError(f"{name}: the window did not change")
                time.sleep(0.005)
            if until is not None:
                elapsed = time.monotonic() - start
            else:
                settle()
                # Whatever the statistics box covered is painted again.
                wait_until(lambda: patch.grab() == last, f"{name}: the result is shown again", 30)
                elapsed = changed - start
                if check is not None and not check(before, last):
                    raise AssertionError(f"{name}: the window does not show the expected result")
            print(f"{name:10s} {elapsed:7.2f} s   peak {peak_rss_kib(proc.pid) / 1024:8.1f} MB")

        dialog = open_dialog(image)
        step("open", lambda: d.key(dialog, "Return"))
        step("scroll", lambda: d.key(main_window, "Next", "Next", "Right"))
        step("zoom", lambda: d.key(main_window, "ctrl+z"))
        step("negate", lambda: d.key(main_window, "ctrl+n"), check=negated)
        step("lowpass", lambda: d.key(main_window, "ctrl+l"))

        d.key(main_window, "ctrl+a")
        dialog = d.wait_for("Save|save")
        d.key(dialog, "ctrl+a")
        d.type(dialog, saved)
        named = title_is("Tessoral - saved.bmp")
        step("save as", lambda: d.key(dialog, "Return"), until=lambda: d.visible("^Tessoral - saved.bmp$"))
        named()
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
        cli = os.path.join(os.path.dirname(program), "tessoral-cli")
        cli_over = cli_memory(cli, side, tmp) if os.path.exists(cli) else 0
        return 0 if peak <= budget and same and cli_over == 0 else 1
    finally:
        if patch is not None:
            patch.close()
        if proc is not None and proc.poll() is None:
            proc.kill()
        desktop.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
