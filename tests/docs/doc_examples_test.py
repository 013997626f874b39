"""The documents' test driver itself: a broken example or document must fail
its test, and say where in the Markdown it broke. Each case writes a small
repository of its own."""

from __future__ import annotations

import contextlib
import io
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import doc_examples  # noqa: E402

FENCE = "```"
GUIDE_OPENING = "# A guide\n\nWhat it is for, and who needs it.\n\n"


class Repository:
    """README.md, docs/guide.md and the files the examples' sandbox copies."""

    def __init__(self, guide: str, readme: str = "# korlix\n") -> None:
        self._dir = tempfile.TemporaryDirectory()
        self.root = Path(self._dir.name)
        (self.root / "docs").mkdir()
        (self.root / "examples").mkdir()
        (self.root / "scripts").mkdir()
        (self.root / "scripts" / "test").write_text("")
        (self.root / "examples" / "hello.txt").write_text("Hello\n")
        (self.root / "README.md").write_text(readme)
        (self.root / "docs" / "guide.md").write_text(textwrap.dedent(guide).replace("~~~", FENCE))

    def lint(self) -> list:
        return doc_examples.lint(self.root)

    def run(self, name: str) -> tuple:
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            status = doc_examples.main(["--root", str(self.root), "run", name,
                                        "--sandbox", str(self.root / "sandbox"), "--python", sys.executable])
        return status, printed.getvalue()

    def close(self) -> None:
        self._dir.cleanup()


def repository(test: unittest.TestCase, guide: str, readme: str = "# korlix\n") -> Repository:
    repo = Repository(guide, readme)
    test.addCleanup(repo.close)
    return repo


class Lint(unittest.TestCase):
    def test_a_clean_guide_passes(self):
        repo = repository(self, GUIDE_OPENING + textwrap.dedent("""\
            See [the front page](../README.md#korlix) and ./scripts/test.

            ~~~python example name=hello
            print("hello")
            ~~~

            ~~~text output
            hello
            ~~~

            ~~~sh not-run
            sudo reboot
            ~~~
            """))
        self.assertEqual(repo.lint(), [])

    def test_each_broken_rule_is_named_with_its_line(self):
        cases = [
            ("~~~python\nprint(1)\n~~~\n", "docs/guide.md:6: a python block that is neither"),
            ("~~~sh example name=x colour=red\ntrue\n~~~\n", "unknown attribute 'colour=red'"),
            ("~~~text output\nhello\n~~~\n", "docs/guide.md:6: an output block with no example"),
            ("~~~sh example\ntrue\n~~~\n", "an example needs name="),
            ("~~~sh example name=a\ntrue\n~~~\n\n~~~sh example name=a\ntrue\n~~~\n", "is taken by docs/guide.md:6"),
            ("~~~sh example name=root\nsudo korlix info\n~~~\n", "would reach this machine's hardware"),
            ("~~~sh example name=host\nkorlix info --platform host\n~~~\n", "would reach this machine's hardware"),
            ("~~~bat example name=win\ndir\n~~~\n", "an example in bat"),
            ("[gone](missing.md)\n", "docs/guide.md:5: the link missing.md leads nowhere"),
            ("[gone](../README.md#no-such-part)\n", "README.md has no heading #no-such-part"),
            ("Run ./scripts/nothing first.\n", "docs/guide.md:5: there is no ./scripts/nothing"),
            ("~~~c example name=open\nint main(void) { return 0; }\n", "a code block that is never closed"),
        ]
        for body, problem in cases:
            with self.subTest(problem=problem):
                problems = repository(self, GUIDE_OPENING + body).lint()
                self.assertTrue(any(problem in p for p in problems), problems)

    def test_a_guide_must_open_by_saying_what_it_is_for(self):
        for guide in ("# A guide\n\n## At once a section\n", "No title\n", "# A guide\n\n- a list first\n"):
            with self.subTest(guide=guide):
                self.assertTrue(any("a guide" in p for p in repository(self, guide).lint()))

    def test_the_front_page_stays_under_ten_kilobytes(self):
        repo = repository(self, GUIDE_OPENING, readme="# korlix\n\n" + "x" * doc_examples.README_LIMIT)
        self.assertTrue(any("README.md:" in p and "bytes" in p for p in repo.lint()))

    def test_anchors_follow_the_viewers_rules(self):
        self.assertEqual(doc_examples.heading_anchor("C: `korlix.h`"), "c-korlixh")
        self.assertEqual(doc_examples.heading_anchor("What it touches, and what it refuses"),
                         "what-it-touches-and-what-it-refuses")
        repo = repository(self, GUIDE_OPENING + "## Part\n\n## Part\n\n[second](#part-1)\n")
        self.assertEqual(repo.lint(), [])


class Output(unittest.TestCase):
    def test_expected_lines_appear_in_order_with_gaps_and_wildcards(self):
        printed = "start\nyear 26\nnoise\nthe printer printed 14 bytes: Hello\r\n"
        table = [
            ("year ...\nthe printer printed 14 bytes: Hello", None),
            ("start\n\nthe printer ...", None),
            ("the printer printed 14 bytes: Hello\nyear ...", "year ..."),  # out of order
            ("year 2", "year 2"),  # a whole line, not a prefix
            ("noise\nnoise", "noise"),  # each printed line counts once
        ]
        for expected, missing in table:
            with self.subTest(expected=expected):
                self.assertEqual(doc_examples.missing_output(expected, printed), missing)


class Run(unittest.TestCase):
    def test_a_passing_example_and_its_output(self):
        repo = repository(self, GUIDE_OPENING + "~~~sh example name=ok\necho 'year 26'\n~~~\n\n"
                                                "~~~text output\nyear ...\n~~~\n")
        self.assertEqual(repo.run("ok")[0], 0)

    def test_a_failing_command_names_its_line_in_the_document(self):
        repo = repository(self, GUIDE_OPENING + "~~~sh example name=fails\ntrue\nfalse\necho never\n~~~\n")
        status, printed = repo.run("fails")
        self.assertEqual(status, 1)
        self.assertIn("docs/guide.md:6: sh example 'fails': exit status 1, expected 0", printed)
        self.assertIn("docs/guide.md:7: exit status 1", printed)  # the ERR trap's line is the document's
        self.assertNotIn("never", printed.split("--- standard error")[0].split("--- standard output")[1])

    def test_an_expected_failure_must_fail(self):
        repo = repository(self, GUIDE_OPENING + "~~~sh example name=should-fail status=1\ntrue\n~~~\n")
        status, printed = repo.run("should-fail")
        self.assertEqual(status, 1)
        self.assertIn("exit status 0, expected 1", printed)

    def test_missing_output_is_named_with_the_output_blocks_line(self):
        repo = repository(self, GUIDE_OPENING + "~~~python example name=quiet\nprint('a')\n~~~\n\n"
                                                "~~~text output\na\nb\n~~~\n")
        status, printed = repo.run("quiet")
        self.assertEqual(status, 1)
        self.assertIn("missing output line 'b' (the block at docs/guide.md:10)", printed)

    def test_a_python_traceback_names_the_documents_line(self):
        repo = repository(self, GUIDE_OPENING + "~~~python example name=raises\nx = 1\nraise ValueError(x)\n~~~\n")
        status, printed = repo.run("raises")
        self.assertEqual(status, 1)
        self.assertIn('File "docs/guide.md", line 7', printed)

    def test_a_missing_program_skips_the_example(self):
        repo = repository(self, GUIDE_OPENING + "~~~sh example name=odd needs=no-such-program-here\nfalse\n~~~\n")
        status, printed = repo.run("odd")
        self.assertEqual(status, doc_examples.SKIPPED)
        self.assertIn("no-such-program-here not installed", printed)


class Generate(unittest.TestCase):
    def test_compiled_examples_keep_the_documents_lines(self):
        repo = repository(self, GUIDE_OPENING + textwrap.dedent("""\
            ~~~c example name=whole edition=a
            int main(void) { return 0; }
            ~~~

            ~~~cpp example name=statements main
            #include <cstdio>
            std::puts("hi");
            ~~~
            """))
        out = repo.root / "generated"
        doc_examples.generate(out, repo.root)
        self.assertEqual((out / "whole.c").read_text(), '#line 6 "docs/guide.md"\nint main(void) { return 0; }\n')
        wrapped = (out / "statements.cpp").read_text()
        self.assertTrue(wrapped.startswith('#line 10 "docs/guide.md"\n#include <cstdio>\nint main() {\n'
                                           '#line 10 "docs/guide.md"\n'), wrapped)
        self.assertIn('std::puts("hi");\n\nreturn 0;\n}', wrapped)
        manifest = (out / "examples.cmake").read_text()
        self.assertIn(f'korlix_doc_example(whole c "{(out / "whole.c").as_posix()}" a run)', manifest)
        self.assertIn("korlix_doc_example(statements cpp", manifest)


if __name__ == "__main__":
    unittest.main()
