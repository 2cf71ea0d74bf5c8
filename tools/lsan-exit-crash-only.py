#!/usr/bin/env python3
"""Tells whether every failed test of the last ctest run failed only by LeakSanitizer's exit crash.

LeakSanitizer stops all threads at exit to scan for leaks; its thread stopper has been seen to crash
("Tracer caught signal ...", then "LeakSanitizer has encountered a fatal error") after every test of
a shard had passed. That crash, and nothing else, is worth running a shard again for: a failed test,
a leak report or any other crash is a fault to find.

Usage: lsan-exit-crash-only.py Testing/Temporary/LastTest.log
Exits 0 when at least one test failed and every failed one shows only that crash; 1 otherwise.
"""
import re
import sys

CRASH = "LeakSanitizer has encountered a fatal error"
ALL_PASSED = re.compile(r"^\[  PASSED  \] \d+ tests?\.", re.MULTILINE)
SIGNS_OF_A_REAL_FAULT = ("[  FAILED  ]", "ERROR: LeakSanitizer: detected memory leaks",
                         "ERROR: AddressSanitizer", "runtime error:", "WARNING: ThreadSanitizer")


def failed_outputs(log):
    """The outputs of the failed tests in a ctest LastTest.log."""
    for block in re.split(r"^\d+/\d+ Testing: ", log, flags=re.MULTILINE)[1:]:
        output = block.split("<end of output>", 1)[0]
        status = re.search(r"^Test (Passed|Failed)\.", block, re.MULTILINE)
        if status is None or status.group(1) != "Passed":
            yield output


def only_exit_crashes(log):
    outputs = list(failed_outputs(log))
    return bool(outputs) and all(
        CRASH in out and ALL_PASSED.search(out) and not any(sign in out for sign in SIGNS_OF_A_REAL_FAULT)
        for out in outputs)


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        sys.exit(0 if only_exit_crashes(f.read()) else 1)
