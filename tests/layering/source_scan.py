"""What the source scans share: the files of a tree they read, with comments and string literals
blanked out, and the walk that reports each line a forbidden call stands on."""

import os
import re

SOURCE_EXT = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")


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


class SourceScan:
    """Walks a tree's sources (sorted) and yields (shown, lineno, call, line) for each line on
    which a forbidden call stands.

    `forbidden` is a list of (call, compiled pattern); `shown` is the file's path relative to the
    tree's parent (src/...); `skip(shown)` leaves a file out. Include lines only name a header
    and are not searched. After the walk, `files` counts the files read."""

    def __init__(self, src, forbidden, skip=lambda shown: False):
        self.src, self.forbidden, self.skip = src, forbidden, skip
        self.base = os.path.dirname(os.path.abspath(src))
        self.files = 0

    def __iter__(self):
        for d, dirs, names in os.walk(self.src):
            dirs.sort()
            for name in sorted(names):
                if not name.endswith(SOURCE_EXT):
                    continue
                path = os.path.join(d, name)
                shown = os.path.relpath(os.path.abspath(path), self.base)
                if self.skip(shown):
                    continue
                self.files += 1
                with open(path, encoding="utf-8", errors="replace") as f:
                    lines = blank(f.read()).split("\n")
                for lineno, line in enumerate(lines, 1):
                    if re.match(r"\s*#\s*include\b", line):
                        continue
                    for call, pattern in self.forbidden:
                        if pattern.search(line):
                            yield shown, lineno, call, line


def report(src, errors, files, clean_text):
    """Prints the findings (an empty tree is one) and answers the exit status: 1 on any, else
    prints `clean_text` with the number of files read and answers 0."""
    if files == 0:
        errors = errors + ["%s: no source files" % src]
    for e in errors:
        print(e)
    if errors:
        return 1
    print("%s (%d files)" % (clean_text, files))
    return 0
