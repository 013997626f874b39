"""Finding and loading the korlix C library (korlix.h) through ctypes.

One library per edition: libkorlixc.so.1 / korlixc.dll (edition B) and
libkorlixc-a.so.1 / korlixc-a.dll (edition A). Where it comes from, first
match wins: the library handed over (``Korlix(library=...)``,
``korlix.load(path)``), the environment (KORLIX_LIBRARY, KORLIX_LIBRARY_A for
edition A), then the places an installed korlix lives.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import platform
import re
import struct
import sys
import sysconfig
import threading
from typing import Dict, List, NamedTuple, Optional, Union

from ._errors import (
    ERROR_BAD_EXE_FORMAT,
    ERROR_GEN_FAILURE,
    ERROR_INSUFFICIENT_BUFFER,
    ERROR_MOD_NOT_FOUND,
    ERROR_NOT_SUPPORTED,
    KorlixError,
    LibraryError,
)

# Windows' code for a DLL without a function asked for.
ERROR_PROC_NOT_FOUND = 127

StrPath = Union[str, "os.PathLike[str]"]

EDITIONS = ("A", "B")
DEFAULT_EDITION = "B"
# The library's base name and the environment variable naming its file.
BASE_NAMES = {"A": "korlixc-a", "B": "korlixc"}
ENVIRONMENT = {"A": "KORLIX_LIBRARY_A", "B": "KORLIX_LIBRARY"}
EDITION_VARIABLE = "KORLIX_EDITION"


class PortCommandStruct(ctypes.Structure):
    """korlix_port_command: 4 bytes."""

    _fields_ = [
        ("command", ctypes.c_uint8),
        ("value", ctypes.c_uint8),
        ("port", ctypes.c_uint16),
    ]


class HddInfoStruct(ctypes.Structure):
    """korlix_hdd_info, its size set as the library asks."""

    _fields_ = [
        ("size", ctypes.c_uint32),
        ("model", ctypes.c_char * 41),
        ("serial_number", ctypes.c_char * 21),
        ("revision", ctypes.c_char * 9),
        ("no_double_word_io", ctypes.c_uint8),
        ("buffer_type", ctypes.c_uint16),
        ("buffer_size", ctypes.c_uint32),
        ("ecc_bytes", ctypes.c_uint16),
        ("max_multiple_sectors", ctypes.c_uint16),
        ("cylinders", ctypes.c_uint16),
        ("heads", ctypes.c_uint16),
        ("sectors_per_track", ctypes.c_uint16),
    ]

    def __init__(self) -> None:
        super().__init__()
        self.size = ctypes.sizeof(self)


class ParallelPortStruct(ctypes.Structure):
    """korlix_parallel_port."""

    _fields_ = [
        ("base", ctypes.c_uint16),
        ("extended", ctypes.c_uint16),
        ("found_in", ctypes.c_uint8),
        ("lpt_number", ctypes.c_uint8),
        ("pci_bus", ctypes.c_uint8),
        ("pci_device", ctypes.c_uint8),
        ("pci_function", ctypes.c_uint8),
        ("held_elsewhere", ctypes.c_uint8),
        ("pci_vendor", ctypes.c_uint16),
        ("pci_device_id", ctypes.c_uint16),
        ("parport", ctypes.c_int16),
    ]


_u8, _u16, _u32, _i32 = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int32
_k = ctypes.c_void_p
_buffer = ctypes.c_void_p
_p8, _p16, _p32 = ctypes.POINTER(_u8), ctypes.POINTER(_u16), ctypes.POINTER(_u32)

# Every function of korlix.h: (result, arguments). Declared in full so that
# ctypes converts and checks each argument instead of guessing at int.
_PROTOTYPES = {
    "korlix_version": (ctypes.c_char_p, []),
    "korlix_edition": (_i32, []),
    "korlix_last_error": (_u32, []),
    "korlix_error_text": (ctypes.c_char_p, [_u32]),
    "korlix_error_detail": (ctypes.c_char_p, []),
    "korlix_choose_platform": (_i32, [ctypes.c_char_p, ctypes.c_char_p]),
    "korlix_create": (ctypes.c_void_p, []),
    "korlix_destroy": (None, [_k]),
    "korlix_open_driver": (_i32, [_k]),
    "korlix_close_driver": (_i32, [_k]),
    "korlix_get_active_hw": (_i32, [_k, _p8]),
    "korlix_get_hard_access": (_i32, [_k, _p8]),
    "korlix_set_hard_access": (_i32, [_k, _u8]),
    "korlix_get_lpt_number": (_i32, [_k, _p8]),
    "korlix_set_lpt_number": (_i32, [_k, _u8]),
    "korlix_get_lpt_base": (_i32, [_k, _p16]),
    "korlix_get_port_b": (_i32, [_k, _u16, _p8]),
    "korlix_get_port_w": (_i32, [_k, _u16, _p16]),
    "korlix_get_port_l": (_i32, [_k, _u16, _p32]),
    "korlix_set_port_b": (_i32, [_k, _u16, _u8]),
    "korlix_set_port_w": (_i32, [_k, _u16, _u16]),
    "korlix_set_port_l": (_i32, [_k, _u16, _u32]),
    "korlix_read_port_fifo": (_i32, [_k, _u16, _u16, _buffer]),
    "korlix_write_port_fifo": (_i32, [_k, _u16, _u16, _buffer]),
    "korlix_read_port_wfifo": (_i32, [_k, _u16, _u16, _buffer]),
    "korlix_write_port_wfifo": (_i32, [_k, _u16, _u16, _buffer]),
    "korlix_port_control": (_i32, [_k, ctypes.POINTER(PortCommandStruct), _u16]),
    "korlix_get_pin": (_i32, [_k, _u8, _p8]),
    "korlix_set_pin": (_i32, [_k, _u8, _u8]),
    "korlix_lpt_strobe": (_i32, [_k]),
    "korlix_lpt_init": (_i32, [_k]),
    "korlix_lpt_slct_in": (_i32, [_k]),
    "korlix_lpt_autofd": (_i32, [_k, _u8]),
    "korlix_get_lpt_ackwl": (_i32, [_k, _p8]),
    "korlix_get_lpt_busy": (_i32, [_k, _p8]),
    "korlix_get_lpt_paper_end": (_i32, [_k, _p8]),
    "korlix_get_lpt_slct": (_i32, [_k, _p8]),
    "korlix_get_lpt_error": (_i32, [_k, _p8]),
    "korlix_get_hdd_info": (_i32, [_k, _u8, _u8, ctypes.POINTER(HddInfoStruct)]),
    "korlix_put_scan_code": (_i32, [_k, _u8]),
    "korlix_parallel_ports": (_i32, [_k, ctypes.POINTER(ParallelPortStruct), _u32, _p32]),
    "korlix_system_port_owner": (ctypes.c_char_p, [_u16]),
    "korlix_select_parallel_port": (_i32, [_k, _u16, _u8]),
    "korlix_pulse": (_i32, [_k, _u8, ctypes.c_double, _u8, ctypes.POINTER(ctypes.c_double)]),
    "korlix_emulated_printer_output": (_i32, [ctypes.c_char_p, _u32, _p32]),
    "korlix_emulated_record_waveform": (_i32, [_k, _u8, ctypes.c_char_p]),
    "korlix_emulated_stop_waveform": (_i32, [_k]),
}


# The first buffer printer_output offers; a longer output is asked for again.
PRINTER_BUFFER_START = 4096


class Library:
    """One loaded korlix C library: ``path``, ``edition`` ('A' or 'B'),
    ``version``, and its functions as ``c.korlix_...``."""

    def __init__(self, handle: ctypes.CDLL, path: str) -> None:
        """Declares every function of korlix.h in handle, the library loaded
        from path; LibraryError when one is missing. korlix.load() makes
        these, once per file."""
        for name, (result, arguments) in _PROTOTYPES.items():
            try:
                function = getattr(handle, name)
            except AttributeError:
                raise LibraryError(
                    ERROR_PROC_NOT_FOUND,
                    f"{path} is not the korlix C library this package needs: it has no {name}",
                ) from None
            function.restype = result
            function.argtypes = arguments
        self.c = handle
        self.path = path
        self.edition = chr(handle.korlix_edition())
        self.version = handle.korlix_version().decode("ascii", "replace")

    def __repr__(self) -> str:
        return f"<korlix.Library {self.path!r} edition {self.edition} version {self.version}>"

    def error_text(self, code: int) -> str:
        """A Win32 error code in words, as korlix_error_text gives them
        ("ERROR_NOT_READY: the driver link is not open")."""
        return self.c.korlix_error_text(code).decode("latin-1")

    def last_error(self, operation: Optional[str] = None) -> KorlixError:
        """The calling thread's last error as an exception to raise. Read it
        right after the call that failed: the next call replaces it."""
        code = self.c.korlix_last_error()
        detail = (self.c.korlix_error_detail() or b"").decode("latin-1")
        if code == 0:
            # A failure without a code would read as success: keep it a failure.
            code = ERROR_GEN_FAILURE
        return KorlixError(code, self.error_text(code), operation, detail)

    def printer_output(self) -> bytes:
        """What the emulated PC's printer at LPT1 has printed so far (the
        emulated platform only: elsewhere KorlixError ERROR_NOT_SUPPORTED)."""
        size = PRINTER_BUFFER_START
        while True:
            buffer = ctypes.create_string_buffer(size)
            length = _u32(0)
            if self.c.korlix_emulated_printer_output(buffer, size, ctypes.byref(length)):
                return buffer.raw[: length.value]
            error = self.last_error("printer_output")
            if error.code != ERROR_INSUFFICIENT_BUFFER:
                raise error
            # The printer may print on while we ask again: leave room for it.
            size = max(length.value + PRINTER_BUFFER_START, size * 2)


# What a library file is, from its header.
class BinaryKind(NamedTuple):
    format: str  # "ELF", "PE" or "Mach-O"
    bits: Optional[int]  # 32, 64, or None when one file holds several
    machine: Optional[str]  # "x86", "x86-64", "ARM", "ARM64", ... or None


_ELF_MACHINES = {3: "x86", 62: "x86-64", 40: "ARM", 183: "ARM64", 8: "MIPS", 20: "PowerPC",
                 21: "PowerPC64", 243: "RISC-V"}
_PE_MACHINES = {0x14C: "x86", 0x8664: "x86-64", 0x1C0: "ARM", 0x1C4: "ARM", 0xAA64: "ARM64"}
_PE_BITS = {0x14C: 32, 0x8664: 64, 0x1C0: 32, 0x1C4: 32, 0xAA64: 64}


def inspect_binary(path: StrPath) -> Optional[BinaryKind]:
    """The format, bitness and processor of a shared library, read from its
    header; None for a file that is none of ELF, PE and Mach-O (or cannot be
    read)."""
    try:
        with open(path, "rb") as file:
            head = file.read(64)
            if head[:4] == b"\x7fELF" and len(head) >= 20:
                bits = {1: 32, 2: 64}.get(head[4])
                order = ">" if head[5] == 2 else "<"
                (machine,) = struct.unpack_from(order + "H", head, 18)
                return BinaryKind("ELF", bits, _ELF_MACHINES.get(machine))
            if head[:2] == b"MZ" and len(head) >= 64:
                (offset,) = struct.unpack_from("<I", head, 0x3C)
                file.seek(offset)
                pe = file.read(26)
                if pe[:4] != b"PE\0\0" or len(pe) < 6:
                    return None
                (machine,) = struct.unpack_from("<H", pe, 4)
                bits = _PE_BITS.get(machine)
                if len(pe) >= 26:
                    # The optional header's magic: PE32 or PE32+.
                    bits = {0x10B: 32, 0x20B: 64}.get(struct.unpack_from("<H", pe, 24)[0], bits)
                return BinaryKind("PE", bits, _PE_MACHINES.get(machine))
            magic = head[:4]
            if magic in (b"\xce\xfa\xed\xfe", b"\xfe\xed\xfa\xce"):
                return BinaryKind("Mach-O", 32, None)
            if magic in (b"\xcf\xfa\xed\xfe", b"\xfe\xed\xfa\xcf"):
                return BinaryKind("Mach-O", 64, None)
            if magic == b"\xca\xfe\xba\xbe":
                return BinaryKind("Mach-O", None, None)
    except OSError:
        return None
    return None


def python_bits() -> int:
    return struct.calcsize("P") * 8


def _python_format() -> str:
    if os.name == "nt":
        return "PE"
    if sys.platform == "darwin":
        return "Mach-O"
    return "ELF"


def _python_machine() -> Optional[str]:
    # platform.machine() names the computer, not the process: a 32-bit Python
    # on a 64-bit system reports the 64-bit processor.
    name = platform.machine().lower()
    wide = python_bits() == 64
    if name in ("x86_64", "amd64", "x64", "i386", "i486", "i586", "i686", "x86"):
        return "x86-64" if wide else "x86"
    if name in ("aarch64", "arm64", "armv8l") or name.startswith("armv"):
        return "ARM64" if wide else "ARM"
    return None


_SYSTEM_NAMES = {"ELF": "Linux", "PE": "Windows", "Mach-O": "macOS"}


def mismatch(path: StrPath, kind: Optional[BinaryKind]) -> Optional[str]:
    """Why this Python cannot load the library at path, when its header
    already says so; None when it may."""
    if kind is None:
        return None
    ours = _python_format()
    if kind.format != ours:
        return (f"{path} is a {_SYSTEM_NAMES[kind.format]} library ({kind.format}) and this Python "
                f"runs on {_SYSTEM_NAMES[ours]}: install the korlix built for {_SYSTEM_NAMES[ours]}")
    bits = python_bits()
    if kind.bits is not None and kind.bits != bits:
        return (f"{path} is a {kind.bits}-bit library and this Python is {bits}-bit: "
                f"install the {bits}-bit korlix, or use a {kind.bits}-bit Python")
    machine = _python_machine()
    if kind.machine is not None and machine is not None and kind.machine != machine:
        return (f"{path} is a library for {kind.machine} processors and this Python runs on "
                f"{machine}: install the korlix built for {machine}")
    return None


def library_file_names(edition: str) -> List[str]:
    base = BASE_NAMES[edition]
    if os.name == "nt":
        return [f"{base}.dll"]
    if sys.platform == "darwin":
        return [f"lib{base}.1.dylib", f"lib{base}.dylib"]
    return [f"lib{base}.so.1", f"lib{base}.so"]


def _unique(items: List[str]) -> List[str]:
    seen = set()
    kept = []
    for item in items:
        key = os.path.normcase(os.path.abspath(item))
        if item and key not in seen:
            seen.add(key)
            kept.append(item)
    return kept


def search_directories(windows: Optional[bool] = None) -> List[str]:
    """The directories an installed korlix library is looked for in, in order
    (Windows' or the others', as this system is unless `windows` says)."""
    package = os.path.dirname(os.path.abspath(__file__))
    found: List[str] = []
    if os.name == "nt" if windows is None else windows:
        # The DLL a wheel put in the package, made for this very package,
        # goes first; then where Windows programs keep their DLLs: beside
        # them, or on PATH.
        found.append(package)
        script = sys.argv[0] if sys.argv and sys.argv[0] not in ("", "-c") else ""
        if script:
            found.append(os.path.dirname(os.path.abspath(script)))
        found.append(os.getcwd())
        found.extend(os.environ.get("PATH", "").split(os.pathsep))
        return _unique([d for d in found if d])
    found.append(package)
    loader_path = "DYLD_LIBRARY_PATH" if sys.platform == "darwin" else "LD_LIBRARY_PATH"
    found.extend(d for d in os.environ.get(loader_path, "").split(os.pathsep) if d)
    # The Debian package puts it in /usr/lib/<multiarch>; an installed tree in
    # its prefix's lib/.
    multiarch = sysconfig.get_config_var("MULTIARCH")
    # A local installation goes before the system's, as the loader has it.
    prefixes = [p for p in (sys.prefix, sys.base_prefix) if p not in ("/usr", "/usr/local")]
    for prefix in prefixes + ["/usr/local", "/usr"]:
        if multiarch:
            found.append(os.path.join(prefix, "lib", multiarch))
        if python_bits() == 64:
            found.append(os.path.join(prefix, "lib64"))
        found.append(os.path.join(prefix, "lib"))
    return _unique(found)


_lock = threading.RLock()
_loaded: Dict[str, Library] = {}
_default: Optional[Library] = None


def _normalize_edition(edition: Optional[str]) -> Optional[str]:
    if edition is None or edition == "":
        return None
    if not isinstance(edition, str):
        raise TypeError(f"edition must be 'A' or 'B', not {type(edition).__name__}")
    text = edition.strip().upper()
    if text not in EDITIONS:
        raise ValueError(f"edition {edition!r}: korlix has editions 'A' and 'B'")
    return text


def asked_edition(edition: Optional[str]) -> Optional[str]:
    """The edition asked for: the argument, else KORLIX_EDITION, else None."""
    if edition is not None:
        return _normalize_edition(edition)
    return _normalize_edition(os.environ.get(EDITION_VARIABLE))


def _how_to_point(edition: str) -> str:
    example = os.path.join("path", "to", library_file_names(edition)[0])
    return (f"point at the library with korlix.Korlix(library='{example}'), "
            f"korlix.load('{example}') or the environment variable {ENVIRONMENT[edition]}")


def _has_directory(name: str) -> bool:
    return os.sep in name or (os.altsep is not None and os.altsep in name)


def load_file(path: StrPath, source: str = "the library given") -> Library:
    """Loads the library at path (a file, or a bare name for the system's
    loader to find)."""
    name = os.fspath(path)
    if _has_directory(name) or os.path.exists(name):
        if not os.path.isfile(name):
            raise LibraryError(ERROR_MOD_NOT_FOUND, f"{name} ({source}) does not exist or is not a file")
        kind = inspect_binary(name)
        problem = mismatch(name, kind)
        if problem:
            raise LibraryError(ERROR_BAD_EXE_FORMAT, problem)
        name = os.path.abspath(name)
    else:
        kind = None
    with _lock:
        if name in _loaded:
            return _loaded[name]
        try:
            handle = ctypes.CDLL(name)
        except OSError as error:
            if _has_directory(name) and kind is None:
                raise LibraryError(ERROR_BAD_EXE_FORMAT,
                                   f"{name} ({source}) is not a shared library: {error}") from None
            raise LibraryError(ERROR_MOD_NOT_FOUND, f"{name} ({source}) could not be loaded: {error}") from None
        library = Library(handle, name)
        _loaded[name] = library
        return library


def _edition_a_beside(path: str) -> str:
    """The edition A library in the same directory as an edition B one."""
    directory, file = os.path.split(path)
    return os.path.join(directory, re.sub(r"korlixc(?!-a)", "korlixc-a", file, count=1))


def _check_edition(library: Library, asked: Optional[str]) -> Library:
    if asked is not None and library.edition != asked:
        raise LibraryError(
            ERROR_NOT_SUPPORTED,
            f"{library.path} is korlix edition {library.edition} and edition {asked} was asked for: "
            + _how_to_point(asked),
        )
    return library


def _other_edition(library: Library, edition: str, source: str) -> Optional[str]:
    """Why a library found for edition cannot serve it: it is the other
    edition's (each edition's variable names its own library). None when it
    is the edition's."""
    if library.edition == edition:
        return None
    other = library.edition
    asking = (f" and ask for edition {other} (KORLIX_EDITION={other} or korlix.Korlix(edition='{other}'))"
              if other != DEFAULT_EDITION else "")
    return (f"{library.path} ({source}) is the korlix edition {other} library, not edition {edition}'s: "
            f"name it with {ENVIRONMENT[other]}{asking}, and the edition {edition} library "
            f"({library_file_names(edition)[0]}) with {ENVIRONMENT[edition]}")


def _load_named(path: str, edition: str, source: str) -> Library:
    """The library an environment variable names for edition."""
    library = load_file(path, source)
    problem = _other_edition(library, edition, source)
    if problem:
        raise LibraryError(ERROR_NOT_SUPPORTED, problem)
    return library


def find(edition: str) -> Library:
    """Looks for the edition's library where an installed korlix keeps it."""
    variable = ENVIRONMENT[edition]
    named = os.environ.get(variable)
    if named:
        return _load_named(named, edition, variable)
    if edition == "A" and os.environ.get(ENVIRONMENT["B"]):
        beside = _edition_a_beside(os.environ[ENVIRONMENT["B"]])
        if os.path.isfile(beside):
            return _load_named(beside, edition, f"beside {ENVIRONMENT['B']}")

    looked = [f"{variable} (not set)"]
    # Why the files found could not serve: said only if none can.
    unusable: List[LibraryError] = []
    for directory in search_directories():
        looked.append(directory)
        for file in library_file_names(edition):
            path = os.path.join(directory, file)
            if not os.path.isfile(path):
                continue
            problem = mismatch(path, inspect_binary(path))
            if problem:
                unusable.append(LibraryError(ERROR_BAD_EXE_FORMAT, problem))
                continue
            library = load_file(path, f"found in {directory}")
            problem = _other_edition(library, edition, f"found in {directory}")
            if problem:
                unusable.append(LibraryError(ERROR_NOT_SUPPORTED, problem))
                continue
            return library

    # The system's loader knows its own directories (ld.so.conf and so on).
    names = system_loader_names(edition)
    looked.append("the system's loader (" + ", ".join(names) + ")")
    for name in names:
        try:
            library = load_file(name, "found by the system's loader")
        except LibraryError:
            continue
        problem = _other_edition(library, edition, "found by the system's loader")
        if problem:
            unusable.append(LibraryError(ERROR_NOT_SUPPORTED, problem))
            continue
        return library

    if unusable:
        raise unusable[0]
    raise LibraryError(
        ERROR_MOD_NOT_FOUND,
        f"the korlix library (edition {edition}, {library_file_names(edition)[0]}) was not found; "
        f"looked in: {'; '.join(looked)}. Install korlix, or " + _how_to_point(edition),
    )


def system_loader_names(edition: str) -> List[str]:
    """The names the system's loader is asked for, as it searches its own
    directories."""
    names = library_file_names(edition)
    found = ctypes.util.find_library(BASE_NAMES[edition])
    if found and found not in names:
        names.append(found)
    return names


def resolve(library: Union[None, Library, StrPath] = None, edition: Optional[str] = None) -> Library:
    """The library a Korlix object uses."""
    asked = asked_edition(edition)
    if isinstance(library, Library):
        return _check_edition(library, asked)
    if library is not None:
        return _check_edition(load_file(library), asked)
    with _lock:
        default = _default
    if default is not None and (asked is None or asked == default.edition):
        return default
    return _check_edition(find(asked or DEFAULT_EDITION), asked)


def load(path: Optional[StrPath] = None, edition: Optional[str] = None) -> Library:
    """Loads the korlix library (from path, else found as Korlix finds it)
    and makes it the one every Korlix object created without a library uses."""
    global _default
    if path is None:
        library = _check_edition(find(asked_edition(edition) or DEFAULT_EDITION), asked_edition(edition))
    else:
        library = resolve(path, edition)
    with _lock:
        _default = library
    return library


def choose_platform(name: str, host_ports: Optional[str] = None,
                    library: Union[None, Library, StrPath] = None) -> None:
    """Chooses the process's platform in code, in place of KORLIX_PLATFORM
    and KORLIX_HOST_PORTS: "emulated", "host" (Linux: the machine's own
    ports) or "windows"; host_ports lists the ports the host platform opens
    besides the parallel ports it finds ("0x300-0x31f"), never more than the
    administrator allows. Call it before anything else of korlix: later, it
    raises KorlixError ERROR_BUSY."""
    if not isinstance(name, str):
        raise TypeError(f"the platform must be a name (str), not {type(name).__name__}")
    if host_ports is not None and not isinstance(host_ports, str):
        raise TypeError(f"host_ports must be a str, not {type(host_ports).__name__}")
    chosen = resolve(library)
    ports = None if host_ports is None else host_ports.encode("ascii", "replace")
    if not chosen.c.korlix_choose_platform(name.encode("ascii", "replace"), ports):
        raise chosen.last_error("choose_platform")

