"""python_reference.py against a made-up korlix package: the check names
every kind of gap it is there to find and nothing documented, and the page
it writes stands alone. A check that passed whatever it was given would
let the reference lose its words unnoticed.

Standard library only: python3 python_reference_test.py
"""

from __future__ import annotations

import html
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "python_reference.py")

PACKAGE = {
    "__init__.py": '''
        """A made-up korlix. DOCUMENTED_* are named here; so is NAMED."""
        from ._inner import (DOCUMENTED_A, NAMED, UNNAMED, Documented, Generated, Gaps, documented,
                             undocumented)
        __all__ = ["DOCUMENTED_A", "NAMED", "UNNAMED", "Documented", "Generated", "Gaps", "documented",
                   "undocumented"]
    ''',
    "_inner.py": '''
        from dataclasses import dataclass
        DOCUMENTED_A = 1
        NAMED = 2
        UNNAMED = 3

        def documented():
            """Has its words."""

        def undocumented():
            pass

        class Documented:
            """Has its words, and so has each member."""
            def __init__(self):
                """Makes one."""
            def method(self):
                """Does something."""
            @property
            def value(self):
                """A value."""
                return 1
            def _private(self):
                pass
            def __repr__(self):
                return "Documented"

        @dataclass
        class Generated:
            field: int = 0

        class Gaps:
            """Has its words; its members do not."""
            def __init__(self):
                pass
            def __enter__(self):
                return self
            def method(self):
                pass
            @property
            def value(self):
                return 1
            @staticmethod
            def static():
                pass
    ''',
}

EXPECTED_MISSING = {
    "korlix.UNNAMED",
    "korlix.undocumented",
    "korlix.Generated",
    "korlix.Gaps.__init__",
    "korlix.Gaps.__enter__",
    "korlix.Gaps.method",
    "korlix.Gaps.value",
    "korlix.Gaps.static",
}


def write_package(root: str, files: dict) -> None:
    os.makedirs(os.path.join(root, "korlix"))
    for name, text in files.items():
        with open(os.path.join(root, "korlix", name), "w", encoding="utf-8") as file:
            file.write(textwrap.dedent(text))


def run(*arguments: str) -> subprocess.CompletedProcess:
    environment = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
    environment.pop("PYTHONPATH", None)
    return subprocess.run([sys.executable, SCRIPT, *arguments], capture_output=True, text=True, env=environment,
                          timeout=60)


class CheckTest(unittest.TestCase):
    def test_names_each_gap_and_nothing_documented(self) -> None:
        with tempfile.TemporaryDirectory() as root:
            write_package(root, PACKAGE)
            result = run(root, "--check")
        self.assertEqual(result.returncode, 1, result.stderr)
        named = {line.split()[0] for line in result.stderr.splitlines() if line.startswith("  ")}
        self.assertEqual(named, EXPECTED_MISSING, result.stderr)

    def test_a_complete_package_passes_and_its_page_stands_alone(self) -> None:
        files = dict(PACKAGE)
        files["__init__.py"] = '''
            """A made-up korlix. DOCUMENTED_* are named here; so is NAMED."""
            from ._inner import DOCUMENTED_A, NAMED, Documented, documented
            __all__ = ["DOCUMENTED_A", "NAMED", "Documented", "documented"]
        '''
        with tempfile.TemporaryDirectory() as root:
            write_package(root, files)
            output = os.path.join(root, "out", "korlix.html")
            result = run(root, output)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(output, encoding="utf-8") as file:
                page = file.read()
            text = html.unescape(page).replace("\xa0", " ")
            self.assertFalse(os.path.exists(os.path.join(root, "korlix", "__pycache__")))
        self.assertIn("Does something.", text)
        self.assertNotIn("Package Contents", text)
        self.assertIn('href="#Documented"', page)
        # Nothing that would lead off the page to where nothing was written:
        # the source file, the private module, the module index.
        self.assertNotIn("file:", page)
        self.assertNotIn(root, page)
        self.assertNotIn("korlix._inner", page)
        self.assertNotIn('href="."', page)
        self.assertNotRegex(page, r'href="[^"#]*\.html')


if __name__ == "__main__":
    unittest.main()
