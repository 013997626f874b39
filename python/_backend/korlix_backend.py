"""The package's PEP 517 build backend, written with the standard library
alone: `pip install ./python` then needs nothing from a package index, not
even setuptools, and works on a machine that has none.

The package is pure Python, so a wheel is a zip of the korlix/ directory and
a .dist-info directory (METADATA, WHEEL, RECORD with each file's sha256).

A binary wheel is the same with the C library (and what it needs at run
time) inside korlix/, where the package looks first, tagged for one system:

    python3 _backend/korlix_backend.py binary-wheel OUT_DIR TAG FILE[=NAME]...

writes korlix-VERSION-py3-none-TAG.whl holding each FILE as korlix/NAME
(NAME may name a folder inside, as driver/x64/KORLIXHW.SYS; FILE's own name
when none is given).
"""

from __future__ import annotations

import base64
import calendar
import csv
import hashlib
import io
import os
import re
import sys
import tarfile
import time
import zipfile
from typing import Dict, Iterable, List, Optional, Tuple

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "korlix"
WHEEL_TAG = "py3-none-any"
# What an sdist carries: everything needed to build, test and try the package.
SDIST_PARTS = ("pyproject.toml", "CMakeLists.txt", "_backend", "korlix", "tests", "examples")


# --- the project's description --------------------------------------------

def _read_pyproject() -> dict:
    path = os.path.join(ROOT, "pyproject.toml")
    try:
        import tomllib  # Python 3.11 and later
    except ImportError:
        return _parse_project_table(path)
    with open(path, "rb") as file:
        return tomllib.load(file).get("project", {})


def _parse_project_table(path: str) -> dict:
    """The [project] table's plain entries (strings, lists of strings, inline
    tables of strings), for the Pythons without tomllib: all that table holds
    here."""
    project: Dict[str, object] = {}
    table = None
    pending: Optional[Tuple[str, str]] = None
    strings = re.compile(r'"((?:[^"\\]|\\.)*)"')
    with open(path, encoding="utf-8") as file:
        for raw in file:
            line = raw.strip()
            if pending is not None:
                # A list that goes on over several lines.
                key, collected = pending
                collected += " " + line
                if "]" in line:
                    project[key] = strings.findall(collected)
                    pending = None
                else:
                    pending = (key, collected)
                continue
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                table = line.strip("[] ")
                continue
            if table != "project" or "=" not in line:
                continue
            key, value = (part.strip() for part in line.split("=", 1))
            if value.startswith("["):
                if "]" in value:
                    project[key] = strings.findall(value)
                else:
                    pending = (key, value)
            elif value.startswith("{"):
                project[key] = dict(re.findall(r'([A-Za-z0-9_-]+)\s*=\s*"((?:[^"\\]|\\.)*)"', value))
            elif value.startswith('"'):
                project[key] = strings.match(value).group(1)
    return project


def _version() -> str:
    with open(os.path.join(ROOT, PACKAGE, "_version.py"), encoding="utf-8") as file:
        match = re.search(r'^__version__\s*=\s*"([^"]+)"', file.read(), re.M)
    if not match:
        raise RuntimeError("korlix/_version.py names no __version__")
    return match.group(1)


def _metadata() -> str:
    project = _read_pyproject()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project.get('name', PACKAGE)}",
        f"Version: {_version()}",
    ]
    if project.get("description"):
        lines.append(f"Summary: {project['description']}")
    if project.get("requires-python"):
        lines.append(f"Requires-Python: {project['requires-python']}")
    license_entry = project.get("license")
    if isinstance(license_entry, dict) and license_entry.get("text"):
        lines.append(f"License: {license_entry['text']}")
    elif isinstance(license_entry, str):
        lines.append(f"License: {license_entry}")
    if project.get("keywords"):
        lines.append("Keywords: " + ",".join(project["keywords"]))
    for classifier in project.get("classifiers", []) or []:
        lines.append(f"Classifier: {classifier}")
    return "\n".join(lines) + "\n"


def _dist_name() -> str:
    return f"{PACKAGE}-{_version()}"


def _wheel_file(tag: str = WHEEL_TAG) -> str:
    # A wheel with a library in it goes to the platform's directory.
    purelib = "true" if tag == WHEEL_TAG else "false"
    return f"Wheel-Version: 1.0\nGenerator: korlix_backend\nRoot-Is-Purelib: {purelib}\nTag: {tag}\n"


# --- writing archives ---------------------------------------------------------

def _timestamp() -> Tuple[int, int, int, int, int, int]:
    # Reproducible by default; SOURCE_DATE_EPOCH when a packager sets one.
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        return time.gmtime(max(int(epoch), 315532800))[:6]
    return (1980, 1, 1, 0, 0, 0)


def _package_files() -> List[Tuple[str, str]]:
    """(path in the wheel, file) for the package's files, in a fixed order."""
    found = []
    base = os.path.join(ROOT, PACKAGE)
    for directory, subdirectories, files in os.walk(base):
        subdirectories[:] = sorted(d for d in subdirectories if d != "__pycache__")
        for name in sorted(files):
            if name.endswith((".pyc", ".pyo")):
                continue
            path = os.path.join(directory, name)
            found.append((os.path.relpath(path, ROOT).replace(os.sep, "/"), path))
    return found


def _record_hash(data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
    return "sha256=" + digest.decode("ascii")


class _WheelWriter:
    def __init__(self, path: str) -> None:
        self._zip = zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED)
        self._records: List[Tuple[str, str, str]] = []

    def add(self, name: str, data: bytes) -> None:
        info = zipfile.ZipInfo(name, date_time=_timestamp())
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        self._zip.writestr(info, data)
        self._records.append((name, _record_hash(data), str(len(data))))

    def finish(self, dist_info: str) -> None:
        record_name = f"{dist_info}/RECORD"
        text = io.StringIO()
        writer = csv.writer(text, lineterminator="\n")
        writer.writerows(self._records)
        writer.writerow((record_name, "", ""))
        info = zipfile.ZipInfo(record_name, date_time=_timestamp())
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        self._zip.writestr(info, text.getvalue().encode("utf-8"))
        self._zip.close()


def _dist_info_files(tag: str = WHEEL_TAG) -> List[Tuple[str, bytes]]:
    return [
        ("METADATA", _metadata().encode("utf-8")),
        ("WHEEL", _wheel_file(tag).encode("utf-8")),
        ("top_level.txt", f"{PACKAGE}\n".encode("utf-8")),
    ]


def _write_wheel(wheel_directory: str, contents: Iterable[Tuple[str, bytes]], tag: str = WHEEL_TAG) -> str:
    name = f"{_dist_name()}-{tag}.whl"
    dist_info = f"{_dist_name()}.dist-info"
    os.makedirs(wheel_directory, exist_ok=True)
    wheel = _WheelWriter(os.path.join(wheel_directory, name))
    for archive_name, data in contents:
        wheel.add(archive_name, data)
    for file, data in _dist_info_files(tag):
        wheel.add(f"{dist_info}/{file}", data)
    wheel.finish(dist_info)
    return name


def _read(path: str) -> bytes:
    with open(path, "rb") as file:
        return file.read()


# --- PEP 517 hooks ---------------------------------------------------------------

def get_requires_for_build_wheel(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings: Optional[dict] = None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str, config_settings: Optional[dict] = None) -> str:
    dist_info = f"{_dist_name()}.dist-info"
    target = os.path.join(metadata_directory, dist_info)
    os.makedirs(target, exist_ok=True)
    for file, data in _dist_info_files():
        with open(os.path.join(target, file), "wb") as out:
            out.write(data)
    return dist_info


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory: str, config_settings: Optional[dict] = None,
                metadata_directory: Optional[str] = None) -> str:
    return _write_wheel(wheel_directory, ((name, _read(path)) for name, path in _package_files()))


def build_editable(wheel_directory: str, config_settings: Optional[dict] = None,
                   metadata_directory: Optional[str] = None) -> str:
    # A .pth line puts this directory on sys.path: the package is imported
    # from the source tree, edits and all.
    return _write_wheel(wheel_directory, [(f"__editable__.{_dist_name()}.pth", (ROOT + "\n").encode("utf-8"))])


def build_sdist(sdist_directory: str, config_settings: Optional[dict] = None) -> str:
    name = f"{_dist_name()}.tar.gz"
    os.makedirs(sdist_directory, exist_ok=True)
    mtime = calendar.timegm(_timestamp())

    def add(archive: tarfile.TarFile, archive_name: str, data: bytes, mode: int = 0o644) -> None:
        info = tarfile.TarInfo(f"{_dist_name()}/{archive_name}")
        info.size = len(data)
        info.mtime = mtime
        info.mode = mode
        archive.addfile(info, io.BytesIO(data))

    with tarfile.open(os.path.join(sdist_directory, name), "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for part in SDIST_PARTS:
            path = os.path.join(ROOT, part)
            if os.path.isfile(path):
                add(archive, part, _read(path))
                continue
            for directory, subdirectories, files in os.walk(path):
                subdirectories[:] = sorted(d for d in subdirectories
                                           if d not in ("__pycache__", ".pytest_cache"))
                for file in sorted(files):
                    if file.endswith((".pyc", ".pyo")):
                        continue
                    full = os.path.join(directory, file)
                    # Scripts stay executable.
                    mode = 0o755 if os.stat(full).st_mode & 0o111 else 0o644
                    add(archive, os.path.relpath(full, ROOT).replace(os.sep, "/"), _read(full), mode)
        add(archive, "PKG-INFO", _metadata().encode("utf-8"))
    return name


# --- wheels that carry the C library --------------------------------------------

# The platform part of a wheel's tag: the systems the library is built for.
BINARY_PLATFORMS = ("linux_x86_64", "linux_i686", "win_amd64", "win32")


def build_binary_wheel(wheel_directory: str, platform: str, libraries: Iterable[Tuple[str, str]]) -> str:
    """A wheel of the package with each (name, file) of `libraries` in it as
    korlix/name, tagged py3-none-PLATFORM: the package is the same Python
    everywhere, and only the library inside ties it to one system."""
    if platform not in BINARY_PLATFORMS:
        raise ValueError(f"platform {platform!r}: korlix builds wheels for {', '.join(BINARY_PLATFORMS)}")
    contents = [(name, _read(path)) for name, path in _package_files()]
    taken = {name for name, _ in contents}
    for name, path in libraries:
        archive_name = f"{PACKAGE}/{name}"
        if archive_name in taken or not name or name.startswith("/") or ".." in name.split("/"):
            raise ValueError(f"{name!r} cannot go into the wheel as {archive_name}")
        taken.add(archive_name)
        contents.append((archive_name, _read(path)))
    return _write_wheel(wheel_directory, contents, f"py3-none-{platform}")


def _main(arguments: List[str]) -> int:
    if len(arguments) < 3 or arguments[0] != "binary-wheel":
        print("usage: korlix_backend.py binary-wheel OUT_DIR TAG FILE[=NAME]...", file=sys.stderr)
        return 2
    libraries = []
    for item in arguments[3:]:
        path, _, name = item.partition("=")
        libraries.append((name or os.path.basename(path), path))
    print(os.path.join(arguments[1], build_binary_wheel(arguments[1], arguments[2], libraries)))
    return 0


if __name__ == "__main__":
    raise SystemExit(_main(sys.argv[1:]))
