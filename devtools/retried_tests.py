#!/usr/bin/env python3
"""Lists the tests that passed only on their retry.

make test runs ctest with --repeat until-pass:2 and --output-log: a test
that fails is run once more, and a test that then passes no longer fails
the run. Such a test is a fault all the same (a race, a time limit that
load breaks, state left by another test). This reads the console log and
prints every test whose first run failed and whose second passed, with the
first failure's message, so that it is seen and mended.

usage: retried_tests.py CONSOLE_LOG
"""
import re
import sys

# "    Start 12: Suite.Name"
START = re.compile(r"^\s*Start\s+(\d+): (.+?)\s*$")
# "12/40 Test #12: Suite.Name ......***Failed    0.08 sec" (the name may be
# cut short to fit the column; the number says which test it is)
RESULT = re.compile(r"^\s*(?:\d+/\d+ )?Test\s+#(\d+): .*?(?:\*\*\*(\S.*?)|\s(Passed))\s+[\d.]+ sec\s*$")
SUMMARY = re.compile(r"^\d+% tests passed|^The following tests FAILED:|^Total Test time")

# Lines that say why a run failed, in the order they are looked for.
GTEST_FAILURE = re.compile(r":\d+: Failure$|: Failure$")
SANITIZER = re.compile(r"ERROR: (Address|Leak|Memory)Sanitizer|WARNING: ThreadSanitizer|runtime error:")
MESSAGE_LINES = 6


def first_message(status, output):
    """The status of a failed run and the lines that say what failed."""
    lines = [line.rstrip() for line in output]
    for pattern in (GTEST_FAILURE, SANITIZER):
        for i, line in enumerate(lines):
            if pattern.search(line):
                message = []
                for follow in lines[i:i + MESSAGE_LINES]:
                    if message and (not follow or follow.startswith("[")):
                        break
                    message.append(follow)
                return status, message
    # No assertion and no sanitizer report: a time-out, a crash or an exit
    # status; the output's last lines are what there is.
    tail = [line for line in lines if line.strip() and not line.startswith("[")]
    return status, tail[-3:]


def parse(log_lines):
    """{number: name} and [(number, status, output lines)] in log order."""
    names = {}
    runs = []
    current = None
    for line in log_lines:
        line = line.rstrip("\n")
        start = START.match(line)
        result = RESULT.match(line)
        if start:
            names[start.group(1)] = start.group(2)
            current = None
        elif result:
            current = (result.group(1), result.group(2) or result.group(3), [])
            runs.append(current)
        elif SUMMARY.match(line):
            current = None
        elif current is not None:
            current[2].append(line)
    return names, runs


def retried(log_lines):
    """[(name, status, message lines)] of the tests that passed only on a retry."""
    names, runs = parse(log_lines)
    first_failure = {}
    passed_after = []
    for number, status, output in runs:
        if status == "Passed":
            if number in first_failure and number not in passed_after:
                passed_after.append(number)
        elif number not in first_failure:
            while output and not output[-1].strip():
                output.pop()
            first_failure[number] = first_message(status, output)
    return [(names.get(n, "test #" + n),) + first_failure[n] for n in passed_after]


def report(found):
    if not found:
        return "No test needed its retry.\n"
    text = "Tests that passed only on their retry (%d): each is a fault to find.\n" % len(found)
    for name, status, message in found:
        text += "  %s  [first run: %s]\n" % (name, status)
        for line in message:
            text += "      %s\n" % line
    return text


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: retried_tests.py CONSOLE_LOG\n")
        return 2
    try:
        with open(argv[1], errors="replace") as f:
            log_lines = f.readlines()
    except OSError as e:
        sys.stderr.write("retried_tests.py: %s\n" % e)
        return 2
    sys.stdout.write(report(retried(log_lines)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
