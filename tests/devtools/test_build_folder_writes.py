#!/usr/bin/env python3
"""The build-folder check: a command that writes a file or a folder into the
build folder, or changes or removes one there, fails the check with the
paths named; what the harness writes (test homes, whole-run logs, ctest's
records) and a command that writes nowhere pass."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "devtools", "build_folder_writes.py")


class BuildFolderWrites(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.build = os.path.join(self.scratch.name, "build")
        for folder in ("tests", "test-homes/test_a", "whole-homes", "whole-tests", "Testing/Temporary"):
            os.makedirs(os.path.join(self.build, folder))
        for name in ("kesread.ini", "tests/CTestTestfile.cmake"):
            with open(os.path.join(self.build, name), "w") as f:
                f.write("built\n")

    def tearDown(self):
        self.scratch.cleanup()

    def check(self, script):
        """(status, reported lines) of the check around a shell script run in the build folder."""
        done = subprocess.run([sys.executable, SCRIPT, self.build, "sh", "-c", script], cwd=self.build,
                              capture_output=True, text=True)
        return done.returncode, [line.strip() for line in done.stdout.splitlines()[1:]]

    def test_writes_are_named(self):
        cases = [
            ("mkdir file-dialog-test && touch file-dialog-test/picked.tab", 1,
             ["added file-dialog-test", "added file-dialog-test/picked.tab"]),
            ("echo other >> kesread.ini", 1, ["changed kesread.ini"]),
            ("rm tests/CTestTestfile.cmake", 1, ["removed tests/CTestTestfile.cmake"]),
            ("touch tests/scratch.kdf", 1, ["added tests/scratch.kdf"]),
        ]
        for script, status, lines in cases:
            with self.subTest(script=script):
                self.assertEqual(self.check(script), (status, lines))

    def test_the_harness_own_files_and_a_clean_run_pass(self):
        script = ("touch test-homes/test_a/.kesread whole-homes/x whole-tests/test_a.log "
                  "Testing/Temporary/LastTest.log whole-displays.json 'tests/test_a[1]_tests.cmake'")
        self.assertEqual(self.check(script), (0, []))

    def test_a_failing_command_keeps_its_status(self):
        self.assertEqual(self.check("exit 3"), (3, []))


if __name__ == "__main__":
    unittest.main()
