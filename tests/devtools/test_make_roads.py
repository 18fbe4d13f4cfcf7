#!/usr/bin/env python3
"""What the everyday make commands install and build: make run (and make
program) install only what building and running need and build only the
program's target; make test and the sanitizer, tsan and fuzz builds install
the test-only packages too; the guides name the commands that make the
installers. Read from make's dry runs, so nothing is
installed or built."""
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def dry_run(target, display):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    if display:
        env["DISPLAY"] = ":99"
    with tempfile.TemporaryDirectory() as build:
        out = subprocess.run(["make", "-n", "-C", ROOT, target, "BUILD=" + build], env=env,
                             capture_output=True, text=True, check=True).stdout
    return [line.strip() for line in out.splitlines()]


def installs(lines):
    return [line for line in lines if line.startswith("scripts/install-deps")]


class MakeRoads(unittest.TestCase):
    def test_program_roads_install_no_test_package_and_build_only_the_program(self):
        for target, display in [("run", True), ("run", False), ("program", False)]:
            with self.subTest(target=target, display=display):
                lines = dry_run(target, display)
                self.assertEqual(installs(lines), ["scripts/install-deps"])
                text = "\n".join(lines)
                self.assertIn("--target program", text)
                self.assertIn("-DBUILD_TESTING=OFF", text)
                self.assertNotIn("xvfb-run", text)
                self.assertNotIn("ctest", text)

    def test_the_program_target_builds_every_program_the_readme_lists(self):
        # The installers are made by "make installer", and say so in their row.
        with open(os.path.join(ROOT, "README.md")) as f:
            listed = [m.group(1) for m in (re.match(r"\| `([a-z0-9-]+)` \|", line) for line in f)
                      if m and "make installer" not in m.string]
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            target = re.search(r"add_custom_target\(program DEPENDS ([^)]*)\)", f.read())
        self.assertTrue(listed)
        self.assertIsNotNone(target)
        built = target.group(1).split()
        for program in listed:
            self.assertIn(program, built)

    def test_test_roads_install_the_test_packages(self):
        for target in ["test", "build", "sanitize-core", "tsan", "fuzz"]:
            with self.subTest(target=target):
                self.assertEqual(installs(dry_run(target, False)), ["scripts/install-deps --test"])

    def test_the_guides_name_the_make_commands_that_make_the_installers(self):
        # The installers are a target of the whole build: a road that builds
        # everything makes them, make run (the program's target only) does not.
        with open(os.path.join(ROOT, "installer", "CMakeLists.txt")) as f:
            self.assertRegex(f.read(), r"add_custom_target\(installer ALL ")
        for guide in ["docs/user-guide/installers.md", "docs/developer-guide.md"]:
            with self.subTest(guide=guide):
                with open(os.path.join(ROOT, guide)) as f:
                    text = " ".join(f.read().split())
                named = re.search(r"also made by ((?:`make [a-z-]+`(?:, | and )?)+)", text)
                self.assertIsNotNone(named, "the guide does not say which make commands make the installers")
                roads = re.findall(r"`make ([a-z-]+)`", named.group(1))
                self.assertNotIn("run", roads)
                for road in roads:
                    lines = dry_run(road, False)
                    whole = [line for line in lines if line.startswith("cmake --build") and "--target" not in line]
                    self.assertTrue(whole, road + " builds no whole build")

    def test_install_deps_refuses_an_unknown_option(self):
        result = subprocess.run([os.path.join(ROOT, "scripts", "install-deps"), "--tests"],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage", result.stderr)


if __name__ == "__main__":
    unittest.main()
