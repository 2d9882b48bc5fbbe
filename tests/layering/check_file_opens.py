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

SOURCE_EXT = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")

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


def blank(text):
    """Comments and string/char literals become spaces; line breaks stay, so lines still count."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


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
    files = 0
    for d, _, names in os.walk(args.src):
        for name in sorted(names):
            if not name.endswith(SOURCE_EXT):
                continue
            path = os.path.join(d, name)
            shown = os.path.relpath(os.path.abspath(path), base)
            files += 1
            if shown in door:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = blank(f.read()).split("\n")
            for lineno, line in enumerate(lines, 1):
                # An include only names a header; what counts is a call that opens.
                if re.match(r"\s*#\s*include\b", line):
                    continue
                for call, pattern in FORBIDDEN:
                    if not pattern.search(line):
                        continue
                    hit = [e for e in allow if e[0] == shown and e[1] == call]
                    if hit:
                        used.update(hit)
                        continue
                    errors.append("%s:%d: %s outside the file door: %s" % (shown, lineno, call, line.strip()))
    for entry in allow:
        if entry not in used:
            errors.append("%s:%d: allow-list entry matches nothing: %s %s" % (args.allow, entry[2], entry[0], entry[1]))
    if files == 0:
        errors.append("%s: no source files" % args.src)
    for e in errors:
        print(e)
    if errors:
        return 1
    print("no file opened outside the door (%d files)" % files)
    return 0


if __name__ == "__main__":
    sys.exit(main())
