#!/usr/bin/env python3
"""Checks that the library's folders are layers that depend one way.

usage: check_layers.py [SRC_DIR]

Reads the quoted includes of every source file under SRC_DIR (default: the
src folder next to this script's folder) and prints how often each folder
includes each other folder. Fails (exit 1) when
  - a folder includes a folder above it in LAYERS, or one not listed there;
  - two folders include each other, directly or through others;
  - files include each other in a circle, a header and its source file
    counting as one (a.h, a.cpp -> b.h, b.cpp -> a.h is a circle).
"""
import os
import re
import sys
from collections import defaultdict

# Bottom to top: each folder may include only itself and folders before it.
LAYERS = ["utils", "geometry", "curves", "pixels", "raster", "fillers", "backend", "objects", "openvg", "jni"]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".c")


def read_includes(src):
    """(file, included file) pairs, paths relative to src."""
    pairs = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(root, name)
            here = os.path.relpath(path, src)
            with open(path, errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    for base in (root, src):
                        target = os.path.normpath(os.path.join(base, m.group(1)))
                        if os.path.isfile(target) and target.startswith(src + os.sep):
                            pairs.append((here, os.path.relpath(target, src)))
                            break
    return pairs


def circles(edges):
    """Strongly connected groups of more than one node (Tarjan, iterative)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return groups


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src"))
    pairs = read_includes(src)
    faults = []

    folder_edges = defaultdict(lambda: defaultdict(int))
    for a, b in pairs:
        fa, fb = os.path.dirname(a), os.path.dirname(b)
        if fa != fb:
            folder_edges[fa][fb] += 1
    print("folder includes (count of include lines):")
    for fa in sorted(folder_edges):
        for fb in sorted(folder_edges[fa]):
            print(f"  {fa} -> {fb} ({folder_edges[fa][fb]})")
            if fa not in LAYERS or fb not in LAYERS:
                faults.append(f"folder not in the layer list: {fa if fa not in LAYERS else fb}")
            elif LAYERS.index(fb) > LAYERS.index(fa):
                faults.append(f"{fa} includes {fb}, a layer above it")
    for group in circles({a: set(b) for a, b in folder_edges.items()}):
        faults.append("folders in a circle: " + ", ".join(group))

    def module(path):
        return os.path.splitext(path)[0]

    module_edges = defaultdict(set)
    for a, b in pairs:
        if module(a) != module(b):
            module_edges[module(a)].add(module(b))
    for group in circles(module_edges):
        faults.append("files in a circle: " + ", ".join(group))

    for fault in sorted(set(faults)):
        print("FAULT: " + fault)
    print(f"{len(pairs)} includes, {len(folder_edges)} folders including others, {len(set(faults))} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
