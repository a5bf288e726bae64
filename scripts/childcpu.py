#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
"""Runs a command and prints "CPU WALL": its CPU time (user plus system, every thread) and its
wall-clock time, in seconds. The benchmark scripts time their clients with it.

The CPU is the child's own rusage from wait4, not this interpreter's RUSAGE_CHILDREN: where
python3 is a wrapper that runs helper processes before it execs the interpreter (pyenv's
shims), those would count there too, about 0.1 s.

Usage: childcpu.py ERRORS [--check] COMMAND... The command's stdout is discarded and its stderr
goes to the file ERRORS. With --check, a command that fails ends this with its last errors and
a non-zero status; without, its figures are printed all the same."""

import os
import subprocess
import sys
import time


def main():
    errors_path, command = sys.argv[1], sys.argv[2:]
    check = bool(command) and command[0] == "--check"
    if check:
        command = command[1:]
    with open(errors_path, "w+b") as errors:
        start = time.monotonic()
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=errors)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
        code = os.waitstatus_to_exitcode(status)
        if check and code != 0:
            errors.seek(0)
            sys.exit("%s exited with %d: %s" % (command[0], code,
                                                errors.read()[-2000:].decode(errors="replace")))
    print("%.3f %.3f" % (usage.ru_utime + usage.ru_stime, wall))


if __name__ == "__main__":
    main()
