#!/usr/bin/env python3
"""The file-door scan: only the door opens a path.

Every file of src/ (sources and headers) is read with its comments and string literals blanked
out, and each call that opens a file by name is reported as "<file>:<line>: <call>" unless the
file is the door itself or the allow-list names the file and the call. The check fails on any
report, and on an allow-list entry that no longer matches anything (so the list cannot rot).

    check_file_opens.py --src src --door src/dspl/files/WholeFile.cpp --allow allow-list.txt
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from source_scan import SourceScan, report  # noqa: E402

# Each forbidden call, named as the report shows it.
FORBIDDEN = [
    ("fopen", re.compile(r"(?<![\w.>])(?:::|std::)?fopen(?:64)?\s*\(")),
    ("freopen", re.compile(r"(?<![\w.>])(?:::|std::)?freopen(?:64)?\s*\(")),
    ("std::fstream", re.compile(r"\b(?:std::)?(?:basic_)?[io]?fstream\b")),
    ("std::filebuf", re.compile(r"\b(?:std::)?(?:basic_)?filebuf\b")),
    (".open", re.compile(r"(?:\.|->)\s*open\s*\(")),
    ("open", re.compile(r"(?<![\w.>])(?:::)?(?:open|open64|openat|openat2|creat|creat64)\s*\(")),
    ("mkstemp", re.compile(r"\bmk(?:o?s?temp(?:s)?(?:64)?|dtemp)\s*\(")),
    ("tmpfile", re.compile(r"\b(?:tmpfile(?:64)?|tmpnam|tempnam)\s*\(")),
    ("copy_file", re.compile(r"\bcopy_file\s*\(")),
]


def read_allow(path):
    """Lines "<file relative to the tree's parent> <call> <reason...>"; # starts a comment."""
    entries = []
    if not path:
        return entries
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split(None, 2)
            if len(parts) < 3:
                raise SystemExit("%s:%d: an entry needs a file, a call and a reason" % (path, lineno))
            entries.append((parts[0], parts[1], lineno))
    return entries


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--src", required=True)
    ap.add_argument("--door", action="append", default=[])
    ap.add_argument("--allow")
    args = ap.parse_args()

    base = os.path.dirname(os.path.abspath(args.src))
    door = {os.path.relpath(os.path.abspath(d), base) for d in args.door}
    allow = read_allow(args.allow)
    used = set()
    errors = []
    walk = SourceScan(args.src, FORBIDDEN, skip=lambda shown: shown in door)
    for shown, lineno, call, line in walk:
        hit = [e for e in allow if e[0] == shown and e[1] == call]
        if hit:
            used.update(hit)
            continue
        errors.append("%s:%d: %s outside the file door: %s" % (shown, lineno, call, line.strip()))
    for entry in allow:
        if entry not in used:
            errors.append("%s:%d: allow-list entry matches nothing: %s %s" % (args.allow, entry[2], entry[0], entry[1]))
    return report(args.src, errors, walk.files, "no file opened outside the door")


if __name__ == "__main__":
    sys.exit(main())
