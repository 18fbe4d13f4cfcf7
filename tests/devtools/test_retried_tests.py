#!/usr/bin/env python3
"""The retry report: tests that failed and then passed on their retry are
listed with the first failure's message; tests that passed at once or
failed both times are not."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "devtools", "retried_tests.py")


def run(log_text):
    with tempfile.NamedTemporaryFile("w", suffix=".log", delete=False) as f:
        f.write(log_text)
    try:
        return subprocess.run([sys.executable, SCRIPT, f.name], capture_output=True, text=True)
    finally:
        os.unlink(f.name)


# A console log of ctest -j with --output-on-failure and --repeat until-pass:2.
# Test 3 fails an assertion then passes; test 5 (its name cut short in the
# result line) times out then passes; test 6 trips the address sanitizer
# then passes; test 4 fails both times; tests 1 and 2 pass at once.
LOG = """\
Test project /work/build
    Start 3: Simulate_window.StopEndsALongRun
    Start 4: Broken.Always
    Start 1: Good.One
    Start 5: Window_frames.AVeryLongNameThatCtestCutsShortInItsColumn
1/6 Test #3: Simulate_window.StopEndsALongRun .....***Failed   31.20 sec
Running main() from gmock_main.cc
Note: Google Test filter = Simulate_window.StopEndsALongRun
[ RUN      ] Simulate_window.StopEndsALongRun
/work/tests/shell/test_simulate_window.cpp:486: Failure
Value of: pump_until(run_over, 30000)
  Actual: false
Expected: true
[  FAILED  ] Simulate_window.StopEndsALongRun (31002 ms)

    Start 3: Simulate_window.StopEndsALongRun
2/6 Test #1: Good.One .............................   Passed    0.10 sec
    Start 2: Good.Two
    Test #3: Simulate_window.StopEndsALongRun .....   Passed   12.00 sec
3/6 Test #4: Broken.Always ........................***Failed    0.20 sec
/work/tests/engine/test_x.cpp:12: Failure
Expected equality of these values:

    Start 4: Broken.Always
    Test #4: Broken.Always ........................***Failed    0.20 sec
/work/tests/engine/test_x.cpp:12: Failure

4/6 Test #2: Good.Two .............................   Passed    0.30 sec
5/6 Test #5: Window_frames.AVeryLongNameThatCt...***Timeout 600.01 sec
[ RUN      ] Window_frames.AVeryLongNameThatCtestCutsShortInItsColumn
waiting for the frame
still waiting

    Start 5: Window_frames.AVeryLongNameThatCtestCutsShortInItsColumn
    Start 6: fuzz_model_file_corpus
    Test #5: Window_frames.AVeryLongNameThatCt...   Passed    3.00 sec
6/6 Test #6: fuzz_model_file_corpus ...............***Failed    1.00 sec
replay: crash-1 (30 bytes)
=================================================================
==123==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011
READ of size 1 at 0x602000000011 thread T0
    #0 0x55 in read_header model/store/container_io.cpp:88

    Start 6: fuzz_model_file_corpus
    Test #6: fuzz_model_file_corpus ...............   Passed    1.00 sec

83% tests passed, 1 tests failed out of 6

Total Test time (real) = 650.00 sec

The following tests FAILED:
\t  4 - Broken.Always (Failed)
"""


class RetriedTests(unittest.TestCase):
    def test_lists_each_test_that_passed_only_on_its_retry_with_its_first_failure(self):
        result = run(LOG)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout
        self.assertIn("passed only on their retry (3)", out)
        cases = [
            # (the test's full name and first status, the message's lines, lines not in it)
            ("Simulate_window.StopEndsALongRun  [first run: Failed]",
             ["/work/tests/shell/test_simulate_window.cpp:486: Failure", "Value of: pump_until(run_over, 30000)",
              "Expected: true"],
             ["[  FAILED  ]", "Running main()"]),
            ("Window_frames.AVeryLongNameThatCtestCutsShortInItsColumn  [first run: Timeout]",
             ["waiting for the frame", "still waiting"], ["[ RUN"]),
            ("fuzz_model_file_corpus  [first run: Failed]",
             ["==123==ERROR: AddressSanitizer: heap-buffer-overflow", "READ of size 1"], ["replay: crash-1"]),
        ]
        blocks = re.split(r"\n  (?=\S)", out)[1:]
        self.assertEqual(len(blocks), len(cases), out)
        for (head, present, absent), block in zip(cases, blocks):
            self.assertTrue(block.startswith(head), block)
            for text in present:
                self.assertIn(text, block)
            for text in absent:
                self.assertNotIn(text, block)
        self.assertNotIn("Broken.Always", out)
        self.assertNotIn("Good.", out)

    def test_a_run_with_no_retry_says_so(self):
        log = "\n".join(line for line in LOG.splitlines() if "#3:" not in line and "#5:" not in line
                        and "#6:" not in line and "#4:" not in line) + "\n"
        result = run(log)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "No test needed its retry.\n")

    def test_a_missing_log_is_an_error(self):
        result = subprocess.run([sys.executable, SCRIPT, "/nonexistent/console.log"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("console.log", result.stderr)


if __name__ == "__main__":
    unittest.main()
