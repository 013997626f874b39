"""The platform chosen in code goes before KORLIX_PLATFORM, and only before
the process's first use of it (each case in a Python of its own)."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap

from conftest import REPOSITORY


def run_python(script: str, library_b) -> subprocess.CompletedProcess:
    environment = dict(os.environ, KORLIX_PLATFORM="abacus", KORLIX_LIBRARY=library_b.path,
                       PYTHONPATH=str(REPOSITORY / "python"))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True,
                          env=environment, timeout=120)


def test_a_choice_in_code_goes_before_the_environment_and_only_first(library_b) -> None:
    done = run_python("""
        import korlix
        for name, ports, error in (("nonsense", None, korlix.ERROR_INVALID_PARAMETER),
                                   ("emulated", "0x300-then", korlix.ERROR_INVALID_PARAMETER)):
            try:
                korlix.choose_platform(name, ports)
            except korlix.KorlixError as refused:
                assert refused.code == error, refused
            else:
                raise AssertionError(f"{name} {ports} was taken")
        korlix.choose_platform("emulated")
        with korlix.Korlix() as k:
            k.open_driver()
            k.library.printer_output()  # only the emulated PC has one
        try:
            korlix.choose_platform("emulated")
        except korlix.KorlixError as late:
            assert late.code == korlix.ERROR_BUSY and "before any other korlix call" in late.detail, late
        else:
            raise AssertionError("a late choice was taken")
        print("chosen")
    """, library_b)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "chosen"
    assert "abacus" not in done.stderr


def test_a_platform_name_must_be_text() -> None:
    import korlix
    import pytest

    with pytest.raises(TypeError):
        korlix.choose_platform(1)  # type: ignore[arg-type]
