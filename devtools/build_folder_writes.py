#!/usr/bin/env python3
"""What a test run wrote into the build folder.

Tests write into scratch folders of their own (a temporary folder, the home
the harness gives them); the build folder is the program folder and holds
what the build made. This lists the build folder (every file and folder with
its size and time of change) before and after a run and names what came,
changed or went, leaving out what the harness itself writes there: the test
homes, the whole-run logs and ctest's own records (its logs and the lists
of tests it makes as it runs each binary).

usage: build_folder_writes.py BUILD_DIR COMMAND...
  runs COMMAND and then lists what it wrote; the status is COMMAND's, or 1
  when it passed but wrote into the build folder.
"""
import os
import re
import subprocess
import sys

# Written by the harness, not by the tests (relative to the build folder).
HARNESS = ("test-homes", "whole-homes", "whole-tests", "whole-displays.json", "Testing", "displays.json",
           "ctest-console.log", "retried-tests.txt")
# The lists of a binary's tests that ctest writes as it runs them.
DISCOVERED = re.compile(r"\[\d+\]_tests\.cmake$")


def listing(build):
    """{relative path: (kind, size, time of change)} of the build folder."""
    seen = {}
    for folder, dirs, files in os.walk(build):
        rel_folder = os.path.relpath(folder, build)
        if rel_folder == ".":
            dirs[:] = [d for d in dirs if d not in HARNESS]
            files = [f for f in files if f not in HARNESS]
        files = [f for f in files if not DISCOVERED.search(f)]
        for name in dirs + files:
            path = os.path.join(folder, name)
            try:
                st = os.lstat(path)
            except FileNotFoundError:
                continue
            rel = os.path.normpath(os.path.join(rel_folder, name))
            kind = "folder" if name in dirs and not os.path.islink(path) else "file"
            seen[rel] = (kind, 0 if kind == "folder" else st.st_size, 0 if kind == "folder" else st.st_mtime_ns)
    return seen


def changes(before, after):
    """Sorted lines "added PATH", "changed PATH", "removed PATH"."""
    out = []
    for path in sorted(set(before) | set(after)):
        if path not in before:
            out.append("added " + path)
        elif path not in after:
            out.append("removed " + path)
        elif before[path] != after[path]:
            out.append("changed " + path)
    return out


def report(lines, stream=sys.stdout):
    if not lines:
        return
    print("the tests wrote into the build folder (each should use a scratch folder of its own):", file=stream)
    for line in lines:
        print("  " + line, file=stream)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    before = listing(build)
    status = subprocess.call(sys.argv[2:])
    written = changes(before, listing(build))
    report(written)
    return status if status or not written else 1


if __name__ == "__main__":
    sys.exit(main())
