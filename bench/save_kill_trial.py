#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The full trial of saves in place under kills: 100 SIGTERM and 100 SIGKILL
at random moments of a large write, at the default thread count, each for
WriteFileSafely itself, for `tessoral-cli apply` and for the program's Save
(a main window with Qt's threads up). Runs the kill tests of the three test
programs with TESSORAL_KILL_TRIALS set, prints each tally (old file, new file,
partial with the old bytes in the copy, lost) and fails when any kill left a
file that is neither old nor new without its old bytes in the copy, or when
a SIGTERM did not wait for the write to finish.

usage: save_kill_trial.py BUILD-FOLDER [TRIALS]
"""

import os
import subprocess
import sys


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = sys.argv[1]
    trials = sys.argv[2] if len(sys.argv) == 3 else "100"
    env = dict(os.environ, TESSORAL_KILL_TRIALS=trials)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    env.pop("TESSORAL_THREADS", None)  # the default thread count
    runs = [
        ("WriteFileSafely", "core_tests", "SafeWriteKill.*"),
        ("tessoral-cli apply", "cli_tests", "CliKill.*"),
        ("the program's Save", "gui_tests", "ProgramKill.DuringASaveInPlaceLeavesTheOldOrTheNewFile"),
    ]
    failed = False
    for what, program, test in runs:
        result = subprocess.run([os.path.join(build, program), "--gtest_filter=" + test],
                                env=env, capture_output=True, text=True)
        print(what)
        for line in result.stdout.splitlines():
            if " runs: " in line:
                print("  " + line.strip())
        if result.returncode != 0:
            failed = True
            print("  FAILED\n" + result.stdout[-3000:] + result.stderr[-2000:])
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
