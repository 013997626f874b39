"""Finding and loading the C library: the messages a user meets when it is
missing or of the wrong kind, and which edition is chosen."""

from __future__ import annotations

import os
import struct

import pytest

import korlix
from korlix import _library
from conftest import LIBRARY_A, LIBRARY_B

OTHER_BITS = 32 if _library.python_bits() == 64 else 64


def elf_header(bits: int, machine: int) -> bytes:
    """The start of an ELF shared object: enough for a loader to reject it."""
    ident = b"\x7fELF" + bytes([1 if bits == 32 else 2, 1, 1]) + bytes(9)
    return ident + struct.pack("<HHI", 3, machine, 1) + bytes(64 - 20)


def pe_header(machine: int, optional_magic: int) -> bytes:
    """A DOS stub pointing at a PE header of that machine and optional
    header kind."""
    dos = bytearray(64)
    dos[:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 64)
    pe = b"PE\0\0" + struct.pack("<HHIIIHH", machine, 1, 0, 0, 0, 0xE0, 0x2102)
    return bytes(dos) + pe + struct.pack("<H", optional_magic) + bytes(64)


@pytest.mark.parametrize("header, kind", [
    (elf_header(32, 3), _library.BinaryKind("ELF", 32, "x86")),
    (elf_header(64, 62), _library.BinaryKind("ELF", 64, "x86-64")),
    (elf_header(64, 183), _library.BinaryKind("ELF", 64, "ARM64")),
    (pe_header(0x14C, 0x10B), _library.BinaryKind("PE", 32, "x86")),
    (pe_header(0x8664, 0x20B), _library.BinaryKind("PE", 64, "x86-64")),
    (b"\xcf\xfa\xed\xfe" + bytes(60), _library.BinaryKind("Mach-O", 64, None)),
    (b"not a library at all\n", None),
    (b"", None),
])
def test_library_header_tells_format_bitness_and_processor(tmp_path, header, kind):
    path = tmp_path / "library"
    path.write_bytes(header)
    assert _library.inspect_binary(path) == kind


class TestWrongLibrary:
    def test_library_of_the_other_bitness_says_so(self, tmp_path):
        fake = tmp_path / "libkorlixc.so.1"
        fake.write_bytes(elf_header(OTHER_BITS, 3 if OTHER_BITS == 32 else 62))
        with pytest.raises(korlix.KorlixError) as raised:
            korlix.Korlix(library=fake)
        bits = _library.python_bits()
        assert raised.value.code == korlix.ERROR_BAD_EXE_FORMAT
        assert (f"{fake} is a {OTHER_BITS}-bit library and this Python is {bits}-bit: "
                f"install the {bits}-bit korlix, or use a {OTHER_BITS}-bit Python") in str(raised.value)

    def test_other_bitness_found_while_searching_is_named_when_nothing_else_fits(self, tmp_path, monkeypatch):
        for file in _library.library_file_names("B"):
            (tmp_path / file).write_bytes(elf_header(OTHER_BITS, 3 if OTHER_BITS == 32 else 62))
        monkeypatch.delenv("KORLIX_LIBRARY", raising=False)
        monkeypatch.setattr(_library, "search_directories", lambda: [str(tmp_path)])
        monkeypatch.setattr(_library, "system_loader_names", lambda edition: ["libkorlixc-absent.so.1"])
        with pytest.raises(korlix.KorlixError) as raised:
            _library.find("B")
        assert f"is a {OTHER_BITS}-bit library and this Python is {_library.python_bits()}-bit" in str(raised.value)

    def test_windows_dll_on_another_system_is_named_as_one(self, tmp_path):
        if _library._python_format() == "PE":
            pytest.skip("this Python loads Windows DLLs")
        dll = tmp_path / "korlixc.dll"
        dll.write_bytes(pe_header(0x8664, 0x20B))
        with pytest.raises(korlix.KorlixError) as raised:
            korlix.load(dll)
        assert "is a Windows library" in str(raised.value)

    def test_file_that_is_no_library_is_named(self, tmp_path):
        text = tmp_path / "libkorlixc.so.1"
        text.write_text("not a library\n")
        with pytest.raises(korlix.KorlixError) as raised:
            korlix.Korlix(library=text)
        assert raised.value.code == korlix.ERROR_BAD_EXE_FORMAT
        assert str(text) in str(raised.value) and "not a shared library" in str(raised.value)


class TestMissingLibrary:
    def test_message_says_where_it_looked_and_how_to_point_at_one(self, tmp_path, monkeypatch):
        monkeypatch.delenv("KORLIX_LIBRARY", raising=False)
        monkeypatch.setattr(_library, "search_directories", lambda: [str(tmp_path)])
        monkeypatch.setattr(_library, "system_loader_names", lambda edition: ["libkorlixc-absent.so.1"])
        with pytest.raises(korlix.KorlixError) as raised:
            korlix.Korlix()
        message = str(raised.value)
        assert raised.value.code == korlix.ERROR_MOD_NOT_FOUND
        assert "was not found" in message
        assert "KORLIX_LIBRARY (not set)" in message and str(tmp_path) in message
        assert "libkorlixc-absent.so.1" in message
        assert "korlix.Korlix(library=" in message and "korlix.load(" in message

    @pytest.mark.parametrize("how", ["argument", "environment"])
    def test_named_file_that_is_not_there_is_reported_with_its_name(self, tmp_path, monkeypatch, how):
        absent = tmp_path / "lib" / "libkorlixc.so.1"
        monkeypatch.setenv("KORLIX_LIBRARY", str(absent))
        with pytest.raises(korlix.KorlixError) as raised:
            korlix.Korlix(library=absent) if how == "argument" else korlix.Korlix()
        assert str(absent) in str(raised.value) and "does not exist" in str(raised.value)
        if how == "environment":
            assert "KORLIX_LIBRARY" in str(raised.value)


class TestEditions:
    def test_edition_a_is_found_beside_edition_b(self, library_b, library_a, monkeypatch):
        monkeypatch.delenv("KORLIX_LIBRARY_A", raising=False)
        monkeypatch.setenv("KORLIX_LIBRARY", LIBRARY_B)
        monkeypatch.setenv("KORLIX_EDITION", "a")
        assert _library.resolve() is library_a
        monkeypatch.delenv("KORLIX_EDITION")
        assert _library.resolve() is library_b

    def test_library_of_the_other_edition_is_refused(self, library_b):
        with pytest.raises(korlix.KorlixError) as raised:
            korlix.Korlix(library=library_b, edition="A")
        assert "edition B" in str(raised.value) and "edition A was asked for" in str(raised.value)

    def test_unknown_edition_is_a_value_error(self, library_b):
        with pytest.raises(ValueError):
            korlix.Korlix(library=library_b, edition="C")

    @pytest.mark.parametrize("edition", [1, b"A"], ids=["int", "bytes"])
    def test_edition_that_is_no_text_is_a_type_error(self, library_b, edition):
        with pytest.raises(TypeError):
            korlix.Korlix(library=library_b, edition=edition)

    @pytest.mark.parametrize("variable, file, asked, found, to_use", [
        ("KORLIX_LIBRARY", "A", None, "A", "KORLIX_LIBRARY_A and ask for edition A (KORLIX_EDITION=A"),
        ("KORLIX_LIBRARY_A", "B", "A", "B", "name it with KORLIX_LIBRARY,"),
    ], ids=["edition A's as edition B's", "edition B's as edition A's"])
    def test_variable_naming_the_other_editions_library_is_refused_saying_which_to_use(
            self, library_b, library_a, monkeypatch, variable, file, asked, found, to_use):
        monkeypatch.setattr(_library, "_default", None)
        monkeypatch.setenv(variable, LIBRARY_A if file == "A" else LIBRARY_B)
        if asked:
            monkeypatch.setenv("KORLIX_EDITION", asked)
        with pytest.raises(korlix.LibraryError) as raised:
            korlix.Korlix()
        message = str(raised.value)
        assert f"({variable}) is the korlix edition {found} library, not edition {asked or 'B'}'s" in message
        assert to_use in message

    def test_installed_file_of_the_other_edition_is_passed_over_and_named(self, library_a, tmp_path, monkeypatch):
        (tmp_path / _library.library_file_names("B")[0]).symlink_to(LIBRARY_A)
        monkeypatch.delenv("KORLIX_LIBRARY", raising=False)
        monkeypatch.setattr(_library, "_default", None)
        monkeypatch.setattr(_library, "search_directories", lambda: [str(tmp_path)])
        monkeypatch.setattr(_library, "system_loader_names", lambda edition: ["libkorlixc-absent.so.1"])
        with pytest.raises(korlix.LibraryError) as raised:
            korlix.Korlix()
        assert f"(found in {tmp_path}) is the korlix edition A library, not edition B's" in str(raised.value)

    def test_load_makes_the_default_for_new_objects(self, library_a, monkeypatch):
        monkeypatch.setattr(_library, "_default", None)
        monkeypatch.setenv("KORLIX_LIBRARY", "/nowhere/libkorlixc.so.1")
        assert korlix.load(library_a.path) is library_a
        assert _library.resolve() is library_a


@pytest.mark.parametrize("windows", [False, True])
def test_the_library_inside_the_package_is_looked_for_first(monkeypatch, windows):
    # A wheel puts the library made for this package beside it: neither a
    # DLL beside the script nor one on PATH may go before it.
    monkeypatch.setattr(_library.sys, "argv", ["/elsewhere/script.py"])
    package = os.path.dirname(os.path.abspath(_library.__file__))
    directories = _library.search_directories(windows)
    assert directories[0] == package
    assert "/elsewhere" in directories if windows else True
