#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives the built program in a real X server, from outside, as a user would.

Starts Xvfb on a display it picks itself (stopped again by its process id), starts
tessoral, and checks with xdotool and ImageMagick's import: the About dialog
comes first and the main window only after it is closed; the main window's
title and blue client area; Ctrl+O, a typed path and Return open an image
whose pixels appear on screen exactly; F2 shows "Image Statistics"; Exit ends
the process with status 0. Under openbox, the outer frame is 540 x 370 at
50, 50.

usage: real_window_test.py PATH-TO-tessoral
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import TIMEOUT, Desktop, pixel, wait_until, write_gray_bmp  # noqa: E402

PROGRAM = None


def pattern(x, y):
    return (x * 7 + y * 3 + (x ^ y)) & 0xFF


class RealWindowTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tessoral-desktop-")
        self.desktop = Desktop()
        self.desktop.start()
        # A home of the test's own: the program's settings and the file
        # dialog's history never reach the user's configuration.
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        self.desktop.env.update(HOME=self.tmp, XDG_RUNTIME_DIR=runtime,
                                XDG_CONFIG_HOME=os.path.join(self.tmp, ".config"),
                                XDG_CACHE_HOME=os.path.join(self.tmp, ".cache"),
                                XDG_DATA_HOME=os.path.join(self.tmp, ".local", "share"),
                                XDG_STATE_HOME=os.path.join(self.tmp, ".local", "state"))
        self.proc = None

    def tearDown(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.desktop.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_a_session_as_a_user_has_it(self):
        d = self.desktop
        image = os.path.join(self.tmp, "pattern.bmp")
        write_gray_bmp(image, 256, 256, pattern)
        self.proc = subprocess.Popen([PROGRAM], env=d.env, cwd=self.tmp,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # The About dialog comes first; the main window is not shown yet.
        # Each key is sent again while its effect has not come (a key pressed
        # before a window could take it), and every wait polls, up to
        # desktop.TIMEOUT: no step depends on how fast a loaded machine is.
        about = d.wait_for("^About Tessoral$")
        self.assertEqual(d.visible("^Tessoral$"), [], "main window shown before About was closed")
        d.key(about, "Return")
        d.wait_gone("^About Tessoral$", retry=lambda: d.key(about, "Return"))

        # The main window: its title and its blue client area.
        main = d.wait_for("^Tessoral$")
        self.assertEqual(d.name(main), "Tessoral")

        def bottom_right_is_blue(shot):
            x, y, w, h = d.geometry(main)
            return pixel(shot, x + w - 3, y + h - 3) == (0, 0, 255)
        d.wait_for_screen(os.path.join(self.tmp, "title.png"), bottom_right_is_blue,
                          "the client area is blue at its bottom-right corner")

        # Ctrl+O, a typed path and Return open the image.
        d.key(main, "ctrl+o")
        dialog = d.wait_for("Open|open", retry=lambda: d.key(main, "ctrl+o"))
        d.type(dialog, image)
        d.key(dialog, "Return")
        d.wait_for("^Tessoral - pattern.bmp$")

        # The image sits at the client's top-left corner, below the menu bar.
        def image_on_screen(shot):
            x, y, w, h = d.geometry(main)
            for top in range(y, y + 80):
                if all(pixel(shot, x + c, top + r) == (pattern(c, r),) * 3 for r, c in ((0, 0), (0, 255), (5, 9))):
                    rows = min(256, y + h - top)
                    cols = min(256, w)
                    return all(pixel(shot, x + c, top + r) == (pattern(c, r),) * 3
                               for r in range(rows) for c in range(cols))
            return False
        d.wait_for_screen(os.path.join(self.tmp, "image.png"), image_on_screen,
                          "the image's pixels are on the screen")

        # F2 shows the statistics.
        d.key(main, "F2")
        box = d.wait_for("^Image Statistics$", retry=lambda: d.key(main, "F2"))
        d.key(box, "Return")
        d.wait_gone("^Image Statistics$", retry=lambda: d.key(box, "Return"))

        # Exit ends the program with status 0.
        d.key(main, "ctrl+x")
        self.assertEqual(self.proc.wait(timeout=TIMEOUT), 0)


class UnderAWindowManagerTest(unittest.TestCase):
    """The main window under openbox, which frames it after it is shown."""

    def setUp(self):
        if shutil.which("openbox") is None:
            self.skipTest("openbox is not installed")
        self.tmp = tempfile.mkdtemp(prefix="tessoral-desktop-")
        self.desktop = Desktop()
        self.proc = None
        self.desktop.start()
        self.desktop.env["XDG_RUNTIME_DIR"] = self.tmp
        self.desktop.env["HOME"] = self.tmp
        self.desktop.start_window_manager()

    def tearDown(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.desktop.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_the_outer_frame_is_540_by_370_at_50_50(self):
        d = self.desktop
        self.proc = subprocess.Popen([PROGRAM], env=d.env, cwd=self.tmp,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        about = d.wait_for("^About Tessoral$")
        d.key(about, "Return")
        main = d.wait_for("^Tessoral$")

        # The window is placed once the window manager has framed it: wait
        # for the frame to settle where it belongs, then look again.
        want = (50, 50, 540, 370)
        frame = wait_until(lambda: d.frame(main) == want and d.frame(main),
                           f"the outer frame is {want}")
        self.assertNotEqual(frame[2:], d.absolute(main)[2:], "the window was not framed")
        time.sleep(0.5)
        self.assertEqual(d.frame(main), want)

        # The client fills what the frame leaves, with the blue background
        # (and the title screen) out to its corner.
        x, y, w, h = d.absolute(main)
        self.assertTrue(50 <= x and x + w <= 590 and 50 < y and y + h <= 420, (x, y, w, h))
        shot = d.screenshot(os.path.join(self.tmp, "framed.png"))
        self.assertEqual(pixel(shot, x + w - 3, y + h - 3), (0, 0, 255))
        self.assertNotEqual(pixel(shot, x + w + 1, y + h + 1), (0, 0, 255))

        d.key(main, "ctrl+x")
        self.assertEqual(self.proc.wait(timeout=TIMEOUT), 0)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
