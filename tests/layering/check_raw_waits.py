#!/usr/bin/env python3
"""The wait scan: every join, wait, sleep and spin of the library goes through base/LockDiscipline.h.

The helpers there (wait::Join, wait::Sleep, wait::Until, ...) check that the calling thread does
not hold the hardware lock. A raw thread join, condition-variable or future wait, or sleep
bypasses that check, so each one found in src/ (comments and string literals blanked out) is
reported as "<file>:<line>: raw <call>" and fails the scan. Spins count as waits: a yield
(std::this_thread::yield, sched_yield, pthread_yield) goes through wait::Yield, and a loop with
an empty body on an atomic (`while (!flag.load());`, `while (x.test_and_set()) {}`) is a busy
loop the check cannot see: its turns must call wait::Yield. The helpers' own implementation and
the DSP library (below base, it cannot include the helpers) are left out with --exclude.

    check_raw_waits.py --src src --exclude src/base/LockDiscipline.h --exclude src/dspl
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from source_scan import SourceScan, report  # noqa: E402

# Each forbidden call, named as the report shows it. A member call is matched after `.` or `->`;
# the helpers' own names (wait::Until, wait::Sleep, ...) are capitalised and never match.
FORBIDDEN = [
    ("join", re.compile(r"(?:\.|->)\s*join\s*\(\s*\)")),
    ("wait", re.compile(r"(?:\.|->)\s*wait\s*\(")),
    ("wait_for", re.compile(r"(?:\.|->)\s*wait_for\s*\(")),
    ("wait_until", re.compile(r"(?:\.|->)\s*wait_until\s*\(")),
    ("sleep_for", re.compile(r"\bsleep_for\s*\(")),
    ("sleep_until", re.compile(r"\bsleep_until\s*\(")),
    ("usleep", re.compile(r"(?<![\w.>])(?:::)?usleep\s*\(")),
    ("nanosleep", re.compile(r"(?<![\w.>])(?:::)?(?:clock_)?nanosleep\s*\(")),
    # POSIX sleep(): a call, not a variable named `sleep` (`std::unique_lock sleep(mutex)`)
    ("sleep", re.compile(r"(?:^|[^\w\s.>:]|::|\b(?:return|else|do)\s)\s*sleep\s*\(")),
    ("pthread_join", re.compile(r"\bpthread_(?:timed)?join(?:_np)?\s*\(")),
    ("pthread_cond_wait", re.compile(r"\bpthread_cond_(?:timed|clock)?wait\s*\(")),
    ("yield", re.compile(r"(?:\bthis_thread\s*::\s*|\b(?:sched|pthread)_)yield\s*\(")),
    ("busy loop", None),  # BusyLoop below
]


class BusyLoop:
    """A while loop with an empty body (`;` or `{}`) whose condition reads an atomic; the tail of
    a do-while (`} while (...);`) has its body before it and is not one."""

    ATOMIC = re.compile(r"\b(?:load|test_and_set|test|exchange|compare_exchange_\w+)\s*\(")
    WHILE = re.compile(r"\bwhile\s*\(")

    def search(self, line):
        for m in self.WHILE.finditer(line):
            if line[:m.start()].rstrip().endswith("}"):
                continue
            depth, i = 1, m.end()
            while i < len(line) and depth > 0:
                depth += {"(": 1, ")": -1}.get(line[i], 0)
                i += 1
            if depth != 0:
                continue
            condition, rest = line[m.end():i - 1], line[i:].strip()
            if rest in (";", "{}") or re.fullmatch(r"\{\s*\}", rest):
                if self.ATOMIC.search(condition):
                    return m
        return None


FORBIDDEN = [(call, BusyLoop() if pattern is None else pattern) for call, pattern in FORBIDDEN]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--src", required=True)
    ap.add_argument("--exclude", action="append", default=[], help="a file or a directory left out")
    args = ap.parse_args()

    base = os.path.dirname(os.path.abspath(args.src))
    excluded = [os.path.relpath(os.path.abspath(e), base) for e in args.exclude]

    def is_excluded(shown):
        return any(shown == e or shown.startswith(e.rstrip(os.sep) + os.sep) for e in excluded)

    errors = []
    walk = SourceScan(args.src, FORBIDDEN, skip=is_excluded)
    for shown, lineno, call, line in walk:
        errors.append("%s:%d: raw %s (use the wait:: helpers of base/LockDiscipline.h): %s"
                      % (shown, lineno, call, line.strip()))
    return report(args.src, errors, walk.files, "no raw join, wait, sleep or spin")


if __name__ == "__main__":
    sys.exit(main())
