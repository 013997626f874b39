"""The package builds and installs with nothing from a package index."""

from __future__ import annotations

import base64
import csv
import hashlib
import importlib.util
import io
import os
import subprocess
import sys
import tarfile
import zipfile

import pytest

import korlix
from conftest import PACKAGE_ROOT

sys.path.insert(0, str(PACKAGE_ROOT / "_backend"))
import korlix_backend  # noqa: E402

DIST = f"korlix-{korlix.__version__}"


def test_wheel_records_every_file_with_its_hash(tmp_path):
    name = korlix_backend.build_wheel(str(tmp_path))
    assert name == f"{DIST}-py3-none-any.whl"
    with zipfile.ZipFile(tmp_path / name) as wheel:
        files = {info.filename: wheel.read(info) for info in wheel.infolist()}
    record = list(csv.reader(io.StringIO(files.pop(f"{DIST}.dist-info/RECORD").decode())))
    assert [f"{DIST}.dist-info/RECORD", "", ""] in record
    recorded = {row[0]: row[1:] for row in record if row[0] != f"{DIST}.dist-info/RECORD"}
    assert recorded.keys() == files.keys()
    for path, data in files.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        assert recorded[path] == [f"sha256={digest}", str(len(data))], path
    package = {path for path in files if path.startswith("korlix/")}
    assert package == {f"korlix/{p.name}" for p in (PACKAGE_ROOT / "korlix").iterdir() if p.is_file()}
    metadata = files[f"{DIST}.dist-info/METADATA"].decode()
    assert "Name: korlix\n" in metadata and f"Version: {korlix.__version__}\n" in metadata
    assert "Tag: py3-none-any" in files[f"{DIST}.dist-info/WHEEL"].decode()


def test_sdist_holds_what_a_build_and_its_tests_need(tmp_path):
    name = korlix_backend.build_sdist(str(tmp_path))
    with tarfile.open(tmp_path / name) as sdist:
        members = {member.name: member for member in sdist.getmembers()}
    for needed in ("pyproject.toml", "PKG-INFO", "_backend/korlix_backend.py", "korlix/__init__.py",
                   "tests/conftest.py", "examples/send_triggers.py"):
        assert f"{DIST}/{needed}" in members
    assert members[f"{DIST}/examples/send_triggers.py"].mode & 0o111
    assert not any("__pycache__" in member for member in members)


def test_project_table_reads_the_same_without_tomllib():
    try:
        import tomllib
    except ImportError:
        pytest.skip("no tomllib to compare with")
    with open(PACKAGE_ROOT / "pyproject.toml", "rb") as file:
        project = tomllib.load(file)["project"]
    assert korlix_backend._parse_project_table(str(PACKAGE_ROOT / "pyproject.toml")) == project


def test_pip_installs_the_package_offline_into_a_venv(tmp_path):
    if importlib.util.find_spec("pip") is None or importlib.util.find_spec("venv") is None:
        pytest.skip(f"{sys.executable} has no pip or venv (Debian: python3-pip, python3-venv)")
    venv = tmp_path / "venv"
    # pip comes from this Python's site packages, and installs into the venv:
    # no copy of pip to unpack, and no index to ask (--no-index).
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", "--system-site-packages", str(venv)], check=True)
    python = venv / ("Scripts/python.exe" if os.name == "nt" else "bin/python")
    installed = subprocess.run(
        [str(python), "-m", "pip", "install", "--no-index", "--no-cache-dir", "--disable-pip-version-check",
         "--quiet", str(PACKAGE_ROOT)],
        capture_output=True, text=True, cwd=tmp_path)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    # The installed copy, not the source tree's: run elsewhere, without PYTHONPATH.
    check = ("import os, sys, korlix; "
             "assert korlix.__file__.startswith(sys.prefix), korlix.__file__; "
             "print(korlix.__version__, korlix.load().edition if os.environ.get('KORLIX_LIBRARY') else '')")
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    imported = subprocess.run([str(python), "-c", check], capture_output=True, text=True, cwd=tmp_path,
                              env=environment)
    assert imported.returncode == 0, imported.stderr
    assert imported.stdout.split()[0] == korlix.__version__
    if os.environ.get("KORLIX_LIBRARY"):
        assert imported.stdout.split()[1] == "B"


@pytest.mark.parametrize("platform", ["linux_x86_64", "win_amd64", "win32"])
def test_binary_wheel_carries_the_library_inside_the_package(tmp_path, platform):
    library = tmp_path / "library.bin"
    library.write_bytes(b"\x7fELF not really")
    driver = tmp_path / "KORLIXHW.SYS"
    driver.write_bytes(b"MZ driver")
    name = korlix_backend.build_binary_wheel(
        str(tmp_path / "out"), platform, [("libkorlixc.so.1", str(library)), ("driver/x64/KORLIXHW.SYS", str(driver))])
    assert name == f"{DIST}-py3-none-{platform}.whl"
    with zipfile.ZipFile(tmp_path / "out" / name) as wheel:
        assert wheel.read("korlix/libkorlixc.so.1") == library.read_bytes()
        assert wheel.read("korlix/driver/x64/KORLIXHW.SYS") == driver.read_bytes()
        description = wheel.read(f"{DIST}.dist-info/WHEEL").decode()
        record = wheel.read(f"{DIST}.dist-info/RECORD").decode()
    # A wheel with a library in it is not pure: it installs to platlib.
    assert "Root-Is-Purelib: false" in description and f"Tag: py3-none-{platform}" in description
    assert "korlix/libkorlixc.so.1,sha256=" in record


@pytest.mark.parametrize("platform, name", [
    ("linux_x86_64", "__init__.py"),     # would replace the package's own file
    ("linux_x86_64", "../escape.so"),    # outside the package
    ("linux_x86_64", "/absolute.so"),
    ("macosx_11_0_arm64", "libkorlixc.so.1"),  # a system korlix is not built for
])
def test_binary_wheel_refuses_what_would_break_it(tmp_path, platform, name):
    library = tmp_path / "library.bin"
    library.write_bytes(b"x")
    with pytest.raises(ValueError):
        korlix_backend.build_binary_wheel(str(tmp_path / "out"), platform, [(name, str(library))])
