#!/usr/bin/env python3
"""Prints the include edges between source folders (tui/*, desktop/*, common), one
"from -> to  (count)" line each, and the circles between folders, from the #include
lines of the sources.

With --modules, prints the circles between modules and between folders instead: a
module is a header and the sources of its prefix in one folder (tui/playback/queue.h
and queue.cpp; tui/artwork/artwork_codec.cpp and artwork_internal.h belong to
tui/artwork/artwork). Each circle is a set of modules (or folders) that reach each other
through includes, printed with the include edges inside it between modules. The exit
status is 1 when a circle is found.

Usage: scripts/include-edges.py [--modules] [repository root]"""
import os
import re
import sys
from collections import Counter, defaultdict

args = [a for a in sys.argv[1:] if a != "--modules"]
MODULES = len(args) != len(sys.argv) - 1
ROOT = args[0] if args else os.path.join(os.path.dirname(__file__), "..")
FOLDERS = ("tui", "desktop", "common")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    parts = path.split("/")
    if parts[0] == "common":
        return "common"
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]


def sources():
    """(source path, included paths) for every .h and .cpp under FOLDERS."""
    for top in FOLDERS:
        for base, _, files in os.walk(os.path.join(ROOT, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                source = os.path.relpath(os.path.join(base, name), ROOT)
                included = []
                with open(os.path.join(base, name), encoding="utf-8", errors="replace") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if m and m.group(1).startswith(FOLDERS):
                            included.append(m.group(1))
                yield source, included


def module_of(path, headers):
    """The module a file belongs to: its own header's stem, else the longest stem of a
    header in the same folder that prefixes its name, else its own stem."""
    folder, name = os.path.split(path)
    stem = os.path.splitext(name)[0]
    if stem.endswith("_internal"):
        stem = stem[: -len("_internal")]
    if stem in headers[folder]:
        return os.path.join(folder, stem)
    owners = [h for h in headers[folder] if stem.startswith(h + "_")]
    return os.path.join(folder, max(owners, key=len) if owners else stem)


def circles(graph):
    """Strongly connected components of more than one node (Tarjan), each sorted."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(found)


def folder_edges(files):
    edges = Counter()
    for source, included in files:
        for target in included:
            a, b = folder_of(source), folder_of(target)
            if a != b:
                edges[(a, b)] += 1
    return edges


def folder_circles(edges):
    """The folders that reach each other through includes, each circle sorted."""
    graph = defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
        graph[b]
    return circles(graph)


def print_folders():
    edges = folder_edges(sources())
    for (a, b), n in sorted(edges.items()):
        print("%-16s -> %-16s (%d)" % (a, b, n))
    found = folder_circles(edges)
    print("circles:", ", ".join(" <-> ".join(c) for c in found) if found else "none")
    return 0


def print_modules():
    files = list(sources())
    headers = defaultdict(set)
    for source, _ in files:
        if source.endswith(".h"):
            stem = os.path.splitext(os.path.basename(source))[0]
            if not stem.endswith("_internal"):
                headers[os.path.dirname(source)].add(stem)
    graph = defaultdict(set)
    via = defaultdict(list)  # (module, module) -> the files whose include makes the edge
    for source, included in files:
        a = module_of(source, headers)
        graph[a]
        for target in included:
            b = module_of(target, headers)
            if a != b:
                graph[a].add(b)
                via[(a, b)].append(source)
    found = circles(graph) + folder_circles(folder_edges(files))
    for part in found:
        print("circle: " + " ".join(part))
        members = set(part)
        for a in part:
            for b in sorted(graph[a] & members):
                print("  %s -> %s  (%s)" % (a, b, ", ".join(sorted(set(via[(a, b)])))))
    print("circles: %d" % len(found))
    return 1 if found else 0


sys.exit(print_modules() if MODULES else print_folders())
