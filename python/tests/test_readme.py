"""The README's Python script, as it stands: what a reader copies must work."""

from __future__ import annotations

import re

from conftest import REPOSITORY


def readme_script() -> str:
    text = (REPOSITORY / "README.md").read_text(encoding="utf-8")
    section = text[text.index("\n## Python\n"):]
    start = section.index("```python\n") + len("```python\n")
    return section[start:section.index("```", start)]


def test_readme_script_runs_on_the_emulated_pc(no_open_link, library_b, monkeypatch, capsys):
    waits = []
    monkeypatch.setattr("time.sleep", waits.append)
    exec(compile(readme_script(), "README.md", "exec"), {"__name__": "__main__"})
    printed = capsys.readouterr().out
    assert "korlix:" not in printed  # the script's own report of a KorlixError
    assert waits == []  # the library holds the pulses on its counter, not with time.sleep
    assert "busy (pin 11): 0" in printed
    assert re.search(r"^year [0-9]{2}$", printed, re.M)
