"""The front page's trigger script, cut out as the documents' tests cut it
(tests/docs/doc_examples.py): what a reader copies must work, and must hold
its pulses on the library's counter rather than in time.sleep."""

from __future__ import annotations

import importlib.util
import re
import sys

from conftest import REPOSITORY


def example(name: str) -> str:
    spec = importlib.util.spec_from_file_location("doc_examples", REPOSITORY / "tests" / "docs" / "doc_examples.py")
    assert spec is not None and spec.loader is not None
    doc_examples = importlib.util.module_from_spec(spec)
    sys.modules.setdefault("doc_examples", doc_examples)  # its dataclasses look themselves up there
    spec.loader.exec_module(doc_examples)
    return doc_examples.examples(REPOSITORY)[name].text


def test_readme_script_runs_on_the_emulated_pc(no_open_link, library_b, monkeypatch, capsys):
    waits = []
    monkeypatch.setattr("time.sleep", waits.append)
    exec(compile(example("triggers"), "README.md", "exec"), {"__name__": "__main__"})
    printed = capsys.readouterr().out
    assert "korlix:" not in printed  # the script's own report of a KorlixError
    assert waits == []  # the library holds the pulses on its counter, not with time.sleep
    assert "busy (pin 11): 0" in printed
    assert re.search(r"^year [0-9]{2}$", printed, re.M)
