#!/usr/bin/env python3
"""Prints the include graph's back-edges between subsystem folders.

The subsystems are numbered from the headless core up to the windows:
runtime < model/store < model/text < model/analysis < model/codegen <
model < engine < rundata < analysis < winapi < shell < screens <
tools/graphic < tools/text < sketch < dialogs < installer. The stages of
the model compiler count as layers of their own; model/ itself holds only
the header through which the others reach the store. A file that
includes a header of a folder numbered above its own is a back-edge: the
lower layer knows of a higher one. Each folder pair is printed with its
count, and with --files every including line under it.

    devtools/include_back_edges.py [--files] [source root]

The exit status is 0 whatever is found: the list is for reading, and
DESIGN.md allows calls both ways where the subsystems need them.
"""
import os
import re
import sys
from collections import defaultdict

LAYERS = ["runtime", "model/store", "model/text", "model/analysis", "model/codegen", "model",
          "engine", "rundata", "analysis", "winapi", "shell", "screens", "tools/graphic", "tools/text",
          "sketch", "dialogs", "installer"]
SOURCE_ENDINGS = (".cpp", ".h", ".inc", ".hpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """The index of the subsystem folder that holds path (relative to the
    root), or None for a folder outside the layers."""
    best = None
    for i, folder in enumerate(LAYERS):
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(LAYERS[best]):
                best = i
    return best


def back_edges(root):
    edges = defaultdict(list)
    for i, folder in enumerate(LAYERS):
        top = os.path.join(root, folder)
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root)
                if layer_of(rel) != i:
                    continue  # a nested folder that is a layer of its own
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = layer_of(m.group(1))
                        if target is not None and target > i:
                            edges[(i, target)].append(f"{rel}:{number}: {m.group(1)}")
    return edges


def main(argv):
    show_files = "--files" in argv
    rest = [a for a in argv if a != "--files"]
    root = rest[0] if rest else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    edges = back_edges(root)
    if not edges:
        print("no back-edges")
        return 0
    for (low, high) in sorted(edges):
        lines = edges[(low, high)]
        print(f"{LAYERS[low]} -> {LAYERS[high]}: {len(lines)}")
        if show_files:
            for line in sorted(lines):
                print(f"    {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
