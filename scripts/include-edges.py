#!/usr/bin/env python3
"""Prints the include edges between source folders (tui/*, desktop/*, common), one
"from -> to  (count)" line each, and the circles between folders, from the #include
lines of the sources. Usage: scripts/include-edges.py [repository root]"""
import os
import re
import sys
from collections import Counter

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
FOLDERS = ("tui", "desktop", "common")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    parts = path.split("/")
    if parts[0] == "common":
        return "common"
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]


edges = Counter()
for top in FOLDERS:
    for base, _, files in os.walk(os.path.join(ROOT, top)):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            source = os.path.relpath(os.path.join(base, name), ROOT)
            with open(os.path.join(base, name), encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if m and m.group(1).startswith(FOLDERS):
                        a, b = folder_of(source), folder_of(m.group(1))
                        if a != b:
                            edges[(a, b)] += 1
for (a, b), n in sorted(edges.items()):
    print("%-16s -> %-16s (%d)" % (a, b, n))
circles = sorted({tuple(sorted((a, b))) for (a, b) in edges if (b, a) in edges})
print("circles:", ", ".join("%s <-> %s" % c for c in circles) if circles else "none")
