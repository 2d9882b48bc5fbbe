#!/usr/bin/env python3
"""Layering check of the source tree.

The top-level folders of src/ are areas, ordered bottom to top by OXV_AREA_ORDER (read from
the given CMake file). A file may include only its own area and the areas below it; each
include that runs upward is reported as "<file>:<line>: includes "<path>"" and the check fails.
It fails as well on a folder of src/ that the order does not name, and, when --readme is given,
on a README whose layout paragraph does not list the areas in that order.

    check_layering.py --order-file cmake/OXVArea.cmake --src src [--readme README.md]
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_EXT = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")


def read_order(path):
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    m = re.search(r"set\(\s*OXV_AREA_ORDER\s+([^)]*)\)", text)
    if not m or not m.group(1).split():
        raise SystemExit("%s: no set(OXV_AREA_ORDER ...)" % path)
    order = m.group(1).split()
    if len(set(order)) != len(order):
        raise SystemExit("%s: an area is listed twice in OXV_AREA_ORDER" % path)
    return order


def check_tree(src, order):
    rank = {a: i for i, a in enumerate(order)}
    errors = []
    files = 0
    base = os.path.dirname(os.path.abspath(src))
    for area in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, area)):
            continue
        if area not in rank:
            errors.append("%s: the folder is not an area of OXV_AREA_ORDER" % os.path.join(src, area))
            continue
        for d, _, names in os.walk(os.path.join(src, area)):
            for name in sorted(names):
                if not name.endswith(SOURCE_EXT):
                    continue
                path = os.path.join(d, name)
                files += 1
                shown = os.path.relpath(path, base)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1).split("/")[0]
                        # Only includes of another area count ("oxv/..." is the public header
                        # folder, a bare name is a neighbour in the same folder).
                        if "/" not in m.group(1) or target not in rank:
                            continue
                        if rank[target] > rank[area]:
                            errors.append('%s:%d: includes "%s", but %s is above %s in OXV_AREA_ORDER'
                                          % (shown, lineno, m.group(1), target, area))
    return files, errors


def check_readme(path, order):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"areas, bottom to top:\s*((?:`[A-Za-z0-9_]+`[,\s]*)+)", text)
    if not m:
        return ["%s: no \"The areas, bottom to top: `...`\" sentence in the layout paragraph" % path]
    listed = re.findall(r"`([A-Za-z0-9_]+)`", m.group(1))
    if listed != order:
        return ["%s: the layout paragraph lists %s; OXV_AREA_ORDER is %s"
                % (path, " ".join(listed), " ".join(order))]
    return []


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--order-file", required=True)
    ap.add_argument("--src", required=True)
    ap.add_argument("--readme")
    args = ap.parse_args()

    order = read_order(args.order_file)
    files, errors = check_tree(args.src, order)
    if args.readme:
        errors += check_readme(args.readme, order)
    for e in errors:
        print(e)
    if errors:
        print("layering: %d problem(s); where an include must run upward, move the interface it "
              "needs to a lower area" % len(errors))
        return 1
    print("layering: %d files in %d areas (%s), no upward include" % (files, len(order), " < ".join(order)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
