"""The front page's trigger script, cut out as the documents' tests cut it
(tests/docs/doc_examples.py): what a reader copies must work, and must hold
its pulses on the library's counter rather than in time.sleep."""

from __future__ import annotations

import re
import sys

from conftest import REPOSITORY

sys.path.insert(0, str(REPOSITORY / "tests" / "docs"))
import doc_examples  # noqa: E402


def test_readme_script_runs_on_the_emulated_pc(no_open_link, library_b, monkeypatch, capsys):
    waits = []
    monkeypatch.setattr("time.sleep", waits.append)
    exec(compile(doc_examples.find_example(REPOSITORY, "triggers").text, "README.md", "exec"), {"__name__": "__main__"})
    printed = capsys.readouterr().out
    assert "korlix:" not in printed  # the script's own report of a KorlixError
    assert waits == []  # the library holds the pulses on its counter, not with time.sleep
    assert "busy (pin 11): 0" in printed
    assert re.search(r"^year [0-9]{2}$", printed, re.M)
