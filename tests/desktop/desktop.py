# SPDX-License-Identifier: GPL-3.0-or-later
"""Driving the built program in a real X server (Xvfb) from outside: a free
display chosen by Xvfb itself and stopped by its process id, windows found and
keys sent with xdotool, screenshots taken with ImageMagick's import.

Robust on a loaded machine: nothing waits a fixed time for the program.
Every wait polls for its condition (a window, a window gone, pixels on the
screen) up to a generous bound, TIMEOUT seconds (TESSORAL_DESKTOP_TIMEOUT
sets it), and fails with what it waited for when the bound passes."""

import os
import signal
import struct
import subprocess
import time

TIMEOUT = float(os.environ.get("TESSORAL_DESKTOP_TIMEOUT", "90"))
POLL = 0.1  # seconds between two looks


def write_gray_bmp(path, width, height, pixel):
    """An 8-bit BMP with a gray colour table; pixel(x, y) with y = 0 at the top."""
    row = (width + 3) // 4 * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom row first
        data += bytes(pixel(x, y) for x in range(width)) + bytes(row - width)
    table = b"".join(bytes((g, g, g, 0)) for g in range(256))
    offset = 14 + 40 + len(table)
    header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(data), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + table + data)


def wait_until(condition, what, timeout=TIMEOUT, retry=None, retry_every=None):
    """Polls condition() until it returns something true, and returns that.
    When `retry` is given, it is called again every `retry_every` seconds
    while the condition does not hold (an action whose effect was lost, such
    as a key pressed before the window could take it). Fails after
    `timeout` seconds, naming `what`."""
    start = time.monotonic()
    last_retry = start
    while True:
        result = condition()
        if result:
            return result
        now = time.monotonic()
        if now - start > timeout:
            raise AssertionError(f"{what}: not so after {timeout:.0f} s")
        if retry is not None and retry_every is not None and now - last_retry >= retry_every:
            retry()
            last_retry = now
        time.sleep(POLL)


class Desktop:
    def __init__(self):
        self.display = None
        self.xvfb = None
        self.wm = None
        self.env = dict(os.environ)

    def start(self):
        # Xvfb picks a free display itself and writes its number once it
        # accepts connections: no race with another server starting beside.
        read_end, write_end = os.pipe()
        proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        try:
            deadline = time.monotonic() + TIMEOUT
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = os.read(read_end, 16)  # returns b"" once Xvfb is gone
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(read_end)
        if not number.strip().isdigit():
            proc.kill()
            proc.wait()
            raise RuntimeError("Xvfb did not start")
        self.display, self.xvfb = f":{number.strip().decode()}", proc
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env["QT_QPA_PLATFORM"] = "xcb"
        wait_until(lambda: subprocess.run(["xdpyinfo"], env=self.env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL, timeout=TIMEOUT).returncode == 0,
                   f"the X server {self.display} answers")

    def start_window_manager(self):
        """Starts openbox on the display and waits until it manages windows."""
        self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        deadline = time.time() + TIMEOUT
        while time.time() < deadline and self.wm.poll() is None:
            out = self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
            if "window id" in out:
                return
            time.sleep(0.1)
        raise AssertionError("openbox did not start")

    def stop(self):
        if self.wm is not None:
            if self.wm.poll() is None:
                os.kill(self.wm.pid, signal.SIGTERM)
            self.wm.wait(timeout=10)
        if self.xvfb is not None:
            os.kill(self.xvfb.pid, signal.SIGTERM)
            try:
                self.xvfb.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
            self.xvfb = None

    def run(self, *args, check=True):
        res = subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True, timeout=TIMEOUT)
        if check and res.returncode != 0:
            raise AssertionError(f"{args} failed with {res.returncode}")
        return res.stdout

    def visible(self, name):
        """Ids of visible windows whose name matches the regular expression."""
        res = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=self.env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=TIMEOUT)
        return [int(w) for w in res.stdout.split()]

    def wait_for(self, name, timeout=TIMEOUT, retry=None, retry_every=10):
        """The first visible window whose name matches; `retry` is called
        again while none has come (see wait_until)."""
        ids = wait_until(lambda: self.visible(name), f"a window named {name!r} is shown", timeout,
                         retry=retry, retry_every=retry_every)
        return ids[0]

    def wait_gone(self, name, timeout=TIMEOUT, retry=None, retry_every=10):
        wait_until(lambda: not self.visible(name), f"the window {name!r} is gone", timeout,
                   retry=retry, retry_every=retry_every)

    def key(self, window, *keys):
        self.run("xdotool", "windowfocus", "--sync", str(window), check=False)
        self.run("xdotool", "key", "--clearmodifiers", *keys)

    def type(self, window, text):
        self.run("xdotool", "windowfocus", "--sync", str(window), check=False)
        self.run("xdotool", "type", "--delay", "5", text)

    def geometry(self, window):
        out = self.run("xdotool", "getwindowgeometry", "--shell", str(window))
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def frame(self, window):
        """X, y, width and height of the window's outer frame: its ancestor
        that is a child of the root window (the window itself when nothing
        has framed it), border included."""
        def info(w):
            out = self.run("xwininfo", "-tree", "-id", str(w))
            fields = {}
            for line in out.splitlines():
                line = line.strip()
                for key in ("Root window id:", "Parent window id:"):
                    if line.startswith(key):
                        fields[key] = int(line[len(key):].split()[0], 16)
            return fields["Root window id:"], fields["Parent window id:"]

        top = window
        root, parent = info(top)
        while parent != root:
            top = parent
            root, parent = info(top)
        return self.absolute(top)

    def absolute(self, window):
        """X, y (on the screen), width and height of a window, as xwininfo
        gives them, border included."""
        out = self.run("xwininfo", "-id", str(window))
        values = {}
        for line in out.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                values[key] = value.strip()
        border = int(values["Border width"])
        return (int(values["Absolute upper-left X"]) - border, int(values["Absolute upper-left Y"]) - border,
                int(values["Width"]) + 2 * border, int(values["Height"]) + 2 * border)

    def name(self, window):
        return self.run("xdotool", "getwindowname", str(window)).strip()

    def screenshot(self, path):
        self.run("import", "-window", "root", path)
        out = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE,
                             check=True, timeout=TIMEOUT).stdout
        return out  # 1024 x 768 x 3 bytes

    def wait_for_screen(self, path, check, what, timeout=TIMEOUT):
        """Takes screenshots (the last one kept at `path`) until check(shot)
        returns something true, and returns that: the program paints when it
        gets to it."""
        return wait_until(lambda: check(self.screenshot(path)), what, timeout)


def pixel(shot, x, y):
    i = (y * 1024 + x) * 3
    return tuple(shot[i:i + 3])
