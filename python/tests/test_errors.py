"""The error codes and words: the package's constants are korlix.h's, and a
failure carries what its code means for the call that failed."""

from __future__ import annotations

import re

import pytest

import korlix
from korlix import _errors
from conftest import REPOSITORY

# Codes the package gives itself while loading the library, never a C call.
LOADER_ONLY = {"ERROR_MOD_NOT_FOUND"}


def header_codes() -> dict:
    text = (REPOSITORY / "include" / "korlix.h").read_text(encoding="utf-8")
    return {f"ERROR_{name}": int(code) for name, code in re.findall(r"#define KORLIX_ERROR_([A-Z_]+) ([0-9]+)", text)}


def test_the_package_has_exactly_the_codes_of_the_header() -> None:
    header = header_codes()
    assert len(header) > 20
    package = {name: value for name, value in vars(_errors).items() if name.startswith("ERROR_")}
    assert {name: value for name, value in package.items() if name not in LOADER_ONLY} == header
    for name, value in header.items():
        assert getattr(korlix, name) == value, name
        assert name in korlix.__all__


def test_a_failure_carries_what_its_code_means_for_the_call(k: korlix.Korlix) -> None:
    with pytest.raises(korlix.KorlixError) as raised:
        k.hdd_info(3)
    error = raised.value
    assert error.code == korlix.ERROR_BAD_UNIT
    assert error.detail.startswith("korlix_get_hdd_info: ERROR_BAD_UNIT (20): no drive answers at that index")
    assert error.detail in str(error)
