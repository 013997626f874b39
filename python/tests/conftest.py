"""The package's tests run against the real korlix C libraries on the
emulated PC: its CMOS clock at 0x70/0x71, the FIFO card at 0x300, the printer
on LPT1 (0x378), LPT2 (0x278) with nothing attached, the IDE disk and the
8042.

The libraries: KORLIX_LIBRARY (edition B) and KORLIX_LIBRARY_A (edition A),
else the build tree's (build/<preset>/src/capi). Without them the tests that
need them are skipped, saying why."""

from __future__ import annotations

import os
import sys
from pathlib import Path
from typing import Iterator, Optional

import pytest

PACKAGE_ROOT = Path(__file__).resolve().parent.parent
REPOSITORY = PACKAGE_ROOT.parent
sys.path.insert(0, str(PACKAGE_ROOT))

import korlix  # noqa: E402
from korlix import _library  # noqa: E402

# The emulated PC's devices are what the tests check: never this machine's.
os.environ.pop("KORLIX_PLATFORM", None)
os.environ.pop("KORLIX_EDITION", None)

LPT1 = 0x378
LPT2 = 0x278
FIFO = 0x300
CMOS_INDEX, CMOS_DATA = 0x70, 0x71

HOW_TO_GET_ONE = ("build the release preset (cmake --preset release && cmake --build --preset release) "
                  "or set KORLIX_LIBRARY and KORLIX_LIBRARY_A")


def _build_tree_library(file: str) -> Optional[str]:
    for preset in ("release", "debug"):
        path = REPOSITORY / "build" / preset / "src" / "capi" / file
        if path.is_file():
            return str(path)
    return None


def _library_path(variable: str, file: str) -> Optional[str]:
    named = os.environ.get(variable)
    if named:
        return named
    found = _build_tree_library(file)
    if found:
        # Korlix objects made without a library, and the programs the tests
        # start, find it the way a user's do.
        os.environ[variable] = found
    return found


LIBRARY_B = _library_path("KORLIX_LIBRARY", "libkorlixc.so")
LIBRARY_A = _library_path("KORLIX_LIBRARY_A", "libkorlixc-a.so")


def _load(path: Optional[str], variable: str) -> korlix.Library:
    if path is None:
        pytest.skip(f"no korlix C library ({variable} is not set and the build tree has none): {HOW_TO_GET_ONE}")
    try:
        return _library.load_file(path, variable)
    except korlix.KorlixError as error:
        pytest.skip(f"the korlix C library {path} cannot be loaded here: {error}")


@pytest.fixture(scope="session")
def library_b() -> korlix.Library:
    return _load(LIBRARY_B, "KORLIX_LIBRARY")


@pytest.fixture(scope="session")
def library_a() -> korlix.Library:
    return _load(LIBRARY_A, "KORLIX_LIBRARY_A")


class OpenLinks:
    """The one open component of the session. The driver takes one link at a
    time (per emulated PC, which both editions' libraries share), and closing
    one costs the component 800 ms: a test gets the open component of its
    edition, opened only when the edition changes, or none at all when it
    opens links of its own (release())."""

    def __init__(self) -> None:
        self.current: Optional[korlix.Korlix] = None

    def get(self, library: korlix.Library) -> korlix.Korlix:
        if self.current is not None and self.current.library is library and not self.current.closed:
            return self.current
        self.release()
        k = korlix.Korlix(library)
        k.open_driver()
        self.current = k
        return k

    def release(self) -> None:
        if self.current is not None:
            current, self.current = self.current, None
            current.close()


@pytest.fixture(scope="session")
def links() -> Iterator[OpenLinks]:
    links = OpenLinks()
    yield links
    links.release()


def _tidy(k: korlix.Korlix) -> None:
    # As the tests expect the component: ports through the driver, LPT1
    # selected, its data lines at 0 and its control register idle (printer
    # selected, not reset).
    k.hard_access = True
    k.lpt_number = 1
    k.set_port_b(LPT1, 0)
    k.set_port_b(LPT1 + 2, 0x0C)


def _open_component(links: OpenLinks, library: korlix.Library) -> Iterator[korlix.Korlix]:
    component = links.get(library)
    yield component
    if not component.closed:
        _tidy(component)


@pytest.fixture
def k(links: OpenLinks, library_b: korlix.Library) -> Iterator[korlix.Korlix]:
    """An open edition B component."""
    yield from _open_component(links, library_b)


@pytest.fixture
def k_a(links: OpenLinks, library_a: korlix.Library) -> Iterator[korlix.Korlix]:
    """An open edition A component."""
    yield from _open_component(links, library_a)


@pytest.fixture
def no_open_link(links: OpenLinks) -> None:
    """For a test that opens the driver link itself."""
    links.release()


@pytest.fixture(scope="session")
def closed_k(library_b: korlix.Library) -> Iterator[korlix.Korlix]:
    """A component whose driver link is never opened (ending one takes 300 ms:
    one serves the session)."""
    k = korlix.Korlix(library_b)
    yield k
    k.close()
