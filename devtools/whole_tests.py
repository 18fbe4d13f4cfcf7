#!/usr/bin/env python3
"""Runs every test binary whole, its tests in a shuffled order.

ctest runs each test case in a process of its own, so a test that leaves a
window, a question, a file or a setting behind for the next one, or that
passes only after another has warmed something up, never shows there. This
runs each binary as one process with --gtest_shuffle and the seed given
(the same seed gives the same orders), several binaries side by side, each
window binary on a display of the pool that devtools/test_displays made
(under that display's window manager, as make test runs them), each binary
with a home of its own, emptied first. Every binary's output is kept in
OUT/NAME.log; the run ends with the binaries and tests that failed, and its
status is 1 when any failed, timed out or wrote the settings file of the
home it was given, or when the run wrote into the build folder outside the
homes and logs (build_folder_writes.py).

usage: whole_tests.py BUILD_DIR POOL_FILE --seed N [--jobs J] [--timeout S] [NAME...]
"""
import argparse
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_folder_writes  # noqa: E402

FAILED_TEST = re.compile(r"^\[  FAILED  \] (\S+\.\S+)(?: \(\d+ ms\))?$")


def read_binaries(build):
    """[(name, kind)] from the list the build writes."""
    with open(os.path.join(build, "test-binaries.txt")) as listing:
        return [tuple(line.split()) for line in listing if line.strip()]


def read_displays(pool_file):
    with open(pool_file) as f:
        pool = json.load(f)
    return [d["id"] for d in pool["local"][0]["displays"]]


def fresh_home(build, name):
    home = os.path.join(build, "whole-homes", name)
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    return home


def run_binary(build, name, kind, display, seed, timeout, out_dir):
    """(status, failed test names, seconds, home): status is 'passed', 'failed',
    'timed out' or 'wrote settings'."""
    home = fresh_home(build, name)
    env = dict(os.environ, HOME=home)
    command = [os.path.join(build, name), "--gtest_shuffle", "--gtest_random_seed=%d" % seed]
    if kind == "headless":
        env.pop("DISPLAY", None)
    elif kind == "window":
        env["CTEST_RESOURCE_GROUP_0_DISPLAYS"] = "id:%s,slots:1" % display
        command = [os.path.join(build, "on-display")] + command
    start = time.monotonic()
    log_path = os.path.join(out_dir, name + ".log")
    with open(log_path, "w") as log:
        try:
            proc = subprocess.run(command, cwd=os.path.join(build, "tests"), env=env, stdout=log,
                                  stderr=subprocess.STDOUT, timeout=timeout)
            status = "passed" if proc.returncode == 0 else "failed"
        except subprocess.TimeoutExpired:
            status = "timed out"
    took = time.monotonic() - start
    failed = []
    with open(log_path, errors="replace") as log:
        for line in log:
            m = FAILED_TEST.match(line.rstrip())
            if m and m.group(1) not in failed:
                failed.append(m.group(1))
    if status == "passed" and os.path.exists(os.path.join(home, ".kesread")):
        status = "wrote settings"
    return status, failed, took


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("pool_file")
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--timeout", type=int, default=1800)
    parser.add_argument("names", nargs="*")
    args = parser.parse_intermixed_args()
    build = os.path.abspath(args.build)
    binaries = read_binaries(build)
    if args.names:
        binaries = [b for b in binaries if b[0] in args.names]
    out_dir = os.path.join(build, "whole-tests")
    os.makedirs(out_dir, exist_ok=True)
    displays = queue.Queue()
    for d in read_displays(args.pool_file):
        displays.put(d)
    work = queue.Queue()
    for b in binaries:
        work.put(b)
    results = {}
    lock = threading.Lock()

    def worker():
        while True:
            try:
                name, kind = work.get_nowait()
            except queue.Empty:
                return
            display = displays.get()
            try:
                result = run_binary(build, name, kind, display, args.seed, args.timeout, out_dir)
            finally:
                displays.put(display)
            with lock:
                results[name] = result
                status, failed, took = result
                print("%-40s %-14s %6.1f s%s" % (name, status, took,
                                                  "  " + " ".join(failed) if failed else ""), flush=True)

    print("test-whole: %d binaries, seed %d, %d side by side; logs in %s" %
          (len(binaries), args.seed, args.jobs, out_dir), flush=True)
    build_before = build_folder_writes.listing(build)
    threads = [threading.Thread(target=worker) for _ in range(max(1, args.jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    bad = sorted(n for n, r in results.items() if r[0] != "passed")
    written = build_folder_writes.changes(build_before, build_folder_writes.listing(build))
    print()
    build_folder_writes.report(written)
    if written:
        print("test-whole: seed %d: the run wrote into the build folder" % args.seed)
    if not bad and not written:
        print("test-whole: seed %d: all %d binaries passed" % (args.seed, len(results)))
        return 0
    if not bad:
        return 1
    print("test-whole: seed %d: %d of %d binaries did not pass:" % (args.seed, len(bad), len(results)))
    for name in bad:
        status, failed, _ = results[name]
        print("  %s (%s)%s" % (name, status, ": " + ", ".join(failed) if failed else ""))
    return 1


if __name__ == "__main__":
    sys.exit(main())
