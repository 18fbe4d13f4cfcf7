#!/usr/bin/env python3
"""The README and the guides as a new user reads them: every shell block
(```sh) runs, in the order a reader meets them, in a scratch copy of the
source folder with a home of its own and must succeed; a block marked with
a file name (```text vary.ksc) is that file, written where the reader
stands. Each document starts in the source folder, as a reader who opens a
terminal there; the variables it exports (the PATH) carry on to the next. Every
link and picture leads to a file (and heading) that exists, and every
repository or build path a document names in backticks exists.

Usage: test_docs.py BUILD_DIR (the build the commands use)."""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(ROOT, "build")

# make targets that build another tree or run the suites: a shell block may
# show them, and they are only checked to exist (make's dry run).
LONG_TARGETS = {"test", "build", "sanitize", "sanitize-core", "tsan", "bench", "fuzz", "clean"}
# Made only by make bench, which the ordinary build does not run.
NOT_BUILT = ("build/bench/",)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def documents():
    """README.md, the user guide in the order of its table, then the other
    documents: the order a reader follows."""
    guide = os.path.join(ROOT, "docs", "user-guide", "README.md")
    order = [os.path.join(ROOT, "README.md"), guide]
    for target in re.findall(r"\]\(([^)#]+\.md)\)", read(guide)):
        path = os.path.normpath(os.path.join(os.path.dirname(guide), target))
        if path not in order and path.startswith(os.path.join(ROOT, "docs", "user-guide")):
            order.append(path)
    for path in sorted(glob.glob(os.path.join(ROOT, "docs", "**", "*.md"), recursive=True)):
        if path not in order:
            order.append(path)
    return order


def fenced_blocks(text):
    """(info words, body, line number) of each fenced block."""
    blocks, lines = [], text.split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^(\s*)```(.*)$", lines[i])
        if not m:
            i += 1
            continue
        indent, info, start, body = len(m.group(1)), m.group(2).split(), i + 1, []
        i += 1
        while i < len(lines) and not re.match(r"^\s*```\s*$", lines[i]):
            body.append(lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i])
            i += 1
        blocks.append((info, "\n".join(body) + "\n", start))
        i += 1
    return blocks


def heading_slugs(text):
    slugs = set()
    for line in text.split("\n"):
        m = re.match(r"^#+\s+(.*)$", line)
        if m:
            title = re.sub(r"[`*_]", "", m.group(1).strip().lower())
            slugs.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    return slugs


def prose(text):
    """The text outside fenced blocks."""
    return re.sub(r"^\s*```.*?^\s*```\s*$", "", text, flags=re.S | re.M)


class Session:
    """One reader's terminal: a scratch folder with the source folder's
    entries (its build folder the one under test) and a home of its own; the
    folder and the exported variables carry from one block to the next, and
    a new document starts in the source folder again."""

    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="kestro-docs-")
        self.src = os.path.join(self.top, "src")
        self.home = os.path.join(self.top, "home")
        os.makedirs(self.home)
        os.makedirs(self.src)
        for name in os.listdir(ROOT):
            if name == "build" or name.startswith(".git"):
                continue
            os.symlink(os.path.join(ROOT, name), os.path.join(self.src, name))
        os.symlink(BUILD, os.path.join(self.src, "build"))
        self.entries = set(os.listdir(self.src))
        self.cwd = self.src
        self.exports = os.path.join(self.top, "exports")
        with open(self.exports, "w"):
            pass
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "HOME") and not k.startswith("XDG_")}
        self.env["HOME"] = self.home

    def close(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def write_file(self, name, body):
        with open(os.path.join(self.cwd, name), "w") as f:
            f.write(body)

    def run(self, body):
        """Runs a block; (status, output). A make line with a long target is
        only dry-run."""
        long_targets = "|".join(sorted(LONG_TARGETS))
        where = os.path.join(self.top, "cwd")
        script = (
            "set -eo pipefail\n"
            f"source {self.exports}\n"
            "make() { local t; for t in \"$@\"; do case $t in " + long_targets +
            ") command make -n \"$@\" >/dev/null; return; esac; done; command make \"$@\"; }\n"
            "trap 'echo \"the line that failed: $BASH_COMMAND\" >&2' ERR\n"
            + body +
            f"\npwd > {where}\nexport -p > {self.exports}\n")
        # PWD keeps the folder as the reader named it, through the build link.
        result = subprocess.run(["bash", "-c", script], cwd=self.cwd, env=dict(self.env, PWD=self.cwd),
                                stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=300)
        if result.returncode == 0:
            self.cwd = read(where).strip()
        return result.returncode, result.stdout + result.stderr

    def new_document(self):
        self.cwd = self.src

    def new_source_entries(self):
        return sorted(set(os.listdir(self.src)) - self.entries)


class Docs(unittest.TestCase):
    def test_every_shell_block_runs_as_written(self):
        session = Session()
        try:
            ran = 0
            for doc in documents():
                name = os.path.relpath(doc, ROOT)
                session.new_document()
                for info, body, line in fenced_blocks(read(doc)):
                    where = f"{name}:{line}"
                    self.assertTrue(info, f"{where}: a code block without a kind (sh, or text and a file name)")
                    if len(info) == 2:
                        session.write_file(info[1], body)
                    elif info[0] == "sh":
                        status, output = session.run(body)
                        self.assertEqual(status, 0, f"{where}: the commands failed:\n{body}\n{output}")
                        ran += 1
            self.assertGreater(ran, 0, "no shell block found")
            self.assertEqual(session.new_source_entries(), [], "the commands wrote into the source folder")
        finally:
            session.close()

    def test_a_session_names_the_failing_line_and_sees_writes_into_the_source_folder(self):
        session = Session()
        try:
            status, output = session.run("cd build\ncd ..\ntest 1 = 2\necho not reached\n")
            self.assertNotEqual(status, 0)
            self.assertIn("the line that failed: test 1 = 2", output)
            self.assertNotIn("not reached", output)
            self.assertEqual(session.run("export STEP=one\ncd build\n")[0], 0)
            self.assertEqual(session.run('test "$STEP" = one && cd .. && touch stray.txt')[0], 0)
            self.assertEqual(session.new_source_entries(), ["stray.txt"])
        finally:
            session.close()

    def test_links_and_pictures_lead_to_files_and_headings(self):
        for doc in documents():
            text = read(doc)
            for target in re.findall(r"\]\(([^)\s]+)\)", prose(text)):
                if re.match(r"^[a-z]+:", target):
                    continue  # a web address
                path, _, anchor = target.partition("#")
                full = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
                with self.subTest(doc=os.path.relpath(doc, ROOT), target=target):
                    self.assertTrue(os.path.exists(full), f"{target} does not exist")
                    if anchor and full.endswith(".md"):
                        self.assertIn(anchor, heading_slugs(read(full)), f"{target}: no such heading")

    def test_named_repository_and_build_paths_exist(self):
        tops = set(os.listdir(ROOT)) - {"build"}
        for doc in documents():
            for span in re.findall(r"`([^`\n]+)`", prose(read(doc))):
                for word in span.split():
                    word = word.rstrip(".,;:)")
                    first = word.split("/")[0]
                    if "/" not in word or re.search(r"[<>$]", word) or re.search(r"/[A-Z]+(/|$)", word):
                        continue  # not a path, or one with a placeholder
                    if first == "build":
                        if word.startswith(NOT_BUILT):
                            continue
                        full = os.path.join(BUILD, word[len("build/"):])
                    elif first in tops:
                        full = os.path.join(ROOT, word)
                    else:
                        continue
                    with self.subTest(doc=os.path.relpath(doc, ROOT), path=word):
                        self.assertTrue(glob.glob(full), f"{word} does not exist")


if __name__ == "__main__":
    unittest.main()
