#!/usr/bin/env python3
"""The layer check: the source tree passes, and a new back-edge fails it."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "devtools", "include_back_edges.py")


def check(root):
    return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)


def tree(files):
    """A temporary source tree holding files {path: text}."""
    top = tempfile.TemporaryDirectory()
    for path, text in files.items():
        full = os.path.join(top.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return top


class IncludeLayers(unittest.TestCase):
    def test_source_tree_has_no_back_edge_outside_the_exceptions(self):
        result = check(ROOT)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_cases(self):
        cases = [
            # (files, fails, text the report names)
            ({"runtime/a.cpp": '#include "engine/b.h"\n'}, True, "runtime/a.cpp:1: includes engine/b.h"),
            ({"engine/a.cpp": '#include "runtime/b.h"\n#include "rundata/c.h"\n'}, False, ""),
            # A nested folder is a layer of its own, below its parent here.
            ({"dialogs/common/a.cpp": '\n#include "dialogs/control_panel.h"\n'}, True,
             "dialogs/common/a.cpp:2: includes dialogs/control_panel.h"),
            # An exception allows only the file and header it names.
            ({"runtime/package.cpp": '#include "engine/plugin.h"\n'}, False, ""),
            ({"runtime/package.cpp": '#include "engine/interp.h"\n'}, True, "engine/interp.h"),
            ({"shell/main_menu.cpp": '#include "dialogs/control_panel.h"\n'}, False, ""),
            ({"shell/live_sim.cpp": '#include "dialogs/control_panel.h"\n'}, True, "shell/live_sim.cpp:1"),
        ]
        for files, fails, named in cases:
            with tree(files) as top:
                result = check(top)
                self.assertEqual(result.returncode, 1 if fails else 0, (files, result.stdout, result.stderr))
                self.assertIn(named, result.stderr, files)


if __name__ == "__main__":
    unittest.main()
