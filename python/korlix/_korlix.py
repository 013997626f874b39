"""Korlix: one TKorlix component, through the C interface."""

from __future__ import annotations

import ctypes
import decimal
import math
import numbers
import operator
import os
import threading
import weakref
from dataclasses import dataclass
from typing import Any, Iterable, List, Optional, Sequence, Tuple, Union

from . import _library
from ._errors import ERROR_INSUFFICIENT_BUFFER, ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_READY, KorlixError
from ._library import HddInfoStruct, Library, ParallelPortStruct, PortCommandStruct, StrPath

# Port command codes (korlix_port_command.command, low four bits) ...
PC_NOP = 0
PC_READ = 1
PC_WRITE = 2
PC_SET_BITS = 3
PC_CLEAR_BITS = 4
PC_WAIT_SET = 5
PC_WAIT_CLEAR = 6
PC_DELAY = 7
PC_CODE_MASK = 0x0F
# ... and the status flags the driver adds to each element it handles.
PC_DONE = 0x80
PC_TIMEOUT = 0x40
PC_SKIPPED = 0x20
PC_INVALID = 0x10

# The C interface counts in 16 bits.
MAX_COUNT = 0xFFFF

# Where the driver found a parallel port (FoundPort.found_in).
FOUND_IN_FIRMWARE_TABLE = 1  # the BIOS's LPT table
FOUND_IN_PCI_BUS = 2  # a PCI or PCIe card
FOUND_IN_FIRMWARE_DESCRIPTION = 3  # what the firmware describes (PnP, ACPI)
FOUND_IN_HOST_KERNEL = 4  # the host kernel's parallel ports (parport)

# The longest trigger pulse taken, in seconds.
MAX_PULSE_SECONDS = 60.0

# An LPT number: the BIOS table has three entries.
MAX_LPT_NUMBER = 3

# The room parallel_ports() first offers; more ports are asked for again.
PARALLEL_PORTS_START = 8


# The arguments every function takes, each kind checked by one function
# here: a wrong type is a TypeError, a value out of range a ValueError naming
# the range, before anything reaches C (whose types would cut it to fit).


def check_integer(name: str, value: Any, low: int, high: int) -> int:
    """value as an int in low..high."""
    if isinstance(value, bool):
        # True and False are ints to Python, but a port or a byte given as
        # one is a mistake.
        raise TypeError(f"{name} must be an integer, not a bool")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise ValueError(f"{name} {number} is out of range: {low} to {high} (0x{high:X})")
    return number


def check_port(port: Any, name: str = "port") -> int:
    return check_integer(name, port, 0, 0xFFFF)


def check_byte(name: str, value: Any) -> int:
    return check_integer(name, value, 0, 0xFF)


def check_word(name: str, value: Any) -> int:
    return check_integer(name, value, 0, 0xFFFF)


def check_dword(name: str, value: Any) -> int:
    return check_integer(name, value, 0, 0xFFFFFFFF)


def check_count(name: str, value: Any) -> int:
    """A number of bytes, words or commands: the C interface counts in 16 bits."""
    return check_integer(name, value, 0, MAX_COUNT)


def check_pin(pin: Any) -> int:
    """Pins 1 to 17: 18 to 25 are ground."""
    return check_integer("pin", pin, 1, 17)


def check_lpt_number(number: Any) -> int:
    """LPT1 to LPT3: the BIOS table has three entries."""
    return check_integer("LPT number", number, 1, MAX_LPT_NUMBER)


def check_flag(name: str, value: Any) -> bool:
    """A level or a yes/no: True or False, or the ints 1 and 0. Anything
    else (None, 'no', 2) is a mistake that truth would silently turn into
    one of the two."""
    if isinstance(value, bool):
        return value
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be True or False (or 1 or 0), not {type(value).__name__}") from None
    if number not in (0, 1):
        raise ValueError(f"{name} {number} is out of range: 0 or 1 (or False or True)")
    return bool(number)


def check_seconds(name: str, value: Any, high: float) -> float:
    """value as seconds: a real number (not a bool, not a string) from 0
    to high."""
    if isinstance(value, bool) or not isinstance(value, (numbers.Real, decimal.Decimal)):
        raise TypeError(f"{name} must be a number of seconds, not {type(value).__name__}")
    try:
        seconds = float(value)
    except OverflowError:
        # An int or a fraction too large for a float is far out of range too.
        seconds = math.inf if value > 0 else -math.inf
    except ValueError:
        # A signalling NaN.
        seconds = math.nan
    if math.isnan(seconds):
        raise ValueError(f"{name} {value!r} is not a number of seconds")
    if not 0 <= seconds <= high:
        raise ValueError(f"{name} {value!r} is out of range: 0 to {high:g} seconds")
    return seconds


@dataclass(frozen=True)
class FoundPort:
    """A parallel port the driver found (Korlix.parallel_ports())."""

    base: int  # data, status and control registers from here
    extended: Optional[int]  # the extended (ECP) registers, the ECR at +2
    found_in: int  # a FOUND_IN_ code
    lpt_number: Optional[int]  # 1 to 3 in the driver's LPT table
    pci: Optional[Tuple[int, int, int, int, int]]  # bus, device, function, vendor, device ID
    parport: Optional[int]  # the host kernel's parportN
    held_elsewhere: bool  # another driver of the host kernel holds it (Linux's lp)

    @property
    def origin(self) -> str:
        """Where it was found, in words."""
        if self.found_in == FOUND_IN_PCI_BUS and self.pci is not None:
            bus, device, function, vendor, device_id = self.pci
            return f"PCI 0000:{bus:02x}:{device:02x}.{function}, {vendor:04x}:{device_id:04x}"
        if self.found_in == FOUND_IN_FIRMWARE_DESCRIPTION:
            return "the firmware (PnP)"
        if self.found_in == FOUND_IN_HOST_KERNEL:
            return f"the kernel's parport{self.parport}" if self.parport is not None else "the kernel"
        return "the BIOS's LPT table"

    def __str__(self) -> str:
        where = f"LPT{self.lpt_number}" if self.lpt_number else "no LPT number"
        return f"0x{self.base:X} ({where}, {self.origin})"


def system_port_owner(library: Library, base: int) -> Optional[str]:
    """What the system owns among the three ports from base, or None."""
    owner = library.c.korlix_system_port_owner(base)
    return owner.decode("latin-1") if owner else None


@dataclass(frozen=True)
class PortCommand:
    """One element of a port command list: a PC_ code (with the status
    flags once carried out), the byte to write or the one read (the bits, the
    mask), and the port (microseconds for PC_DELAY)."""

    command: int
    value: int = 0
    port: int = 0

    @property
    def code(self) -> int:
        """The PC_ code alone, without the status flags."""
        return self.command & PC_CODE_MASK

    @property
    def done(self) -> bool:
        """The driver carried the command out (PC_DONE)."""
        return bool(self.command & PC_DONE)

    @property
    def timed_out(self) -> bool:
        """A wait gave up, or the list's time ran out at this command
        (PC_TIMEOUT)."""
        return bool(self.command & PC_TIMEOUT)

    @property
    def skipped(self) -> bool:
        """Not carried out: a command before it stopped the list
        (PC_SKIPPED)."""
        return bool(self.command & PC_SKIPPED)

    @property
    def invalid(self) -> bool:
        """The code is none the driver knows (PC_INVALID): the list stopped
        there."""
        return bool(self.command & PC_INVALID)


@dataclass(frozen=True)
class HddInfo:
    """An IDE disk's identification. The texts are as the drive stores them,
    blanks kept (``info.model.strip()`` for the name alone)."""

    model: str
    serial_number: str
    revision: str
    no_double_word_io: bool
    buffer_type: int
    buffer_size: int
    ecc_bytes: int
    max_multiple_sectors: int
    cylinders: int
    heads: int
    sectors_per_track: int


# The objects of this process whose driver link is open: the driver's device
# takes one link at a time, and a second open fails with no better reason.
_open_links: "weakref.WeakSet[Korlix]" = weakref.WeakSet()

CommandLike = Union[PortCommand, Tuple[int, int, int], Sequence[int]]


class Korlix:
    """One korlix component (TKorlix).

    ``with Korlix() as k:`` opens the driver link (KorlixError when it
    cannot) and closes it again at the end, destroying the component.
    Without ``with``: ``k = Korlix(); k.open_driver(); ...; k.close()``.

    library: a path to the C library, or a Library from korlix.load(); by
    default the one KORLIX_LIBRARY names, else the installed one.
    edition: 'A' or 'B' (default B, or KORLIX_EDITION).

    Every failure raises KorlixError (``code``, ``text``); arguments out of
    range raise ValueError before anything reaches the hardware. One object
    is for one thread at a time; calls from several are taken in turn.
    """

    def __init__(self, library: Union[None, Library, StrPath] = None, *, edition: Optional[str] = None) -> None:
        """Creates the component, its driver link not yet open (``with`` or
        open_driver() opens it); library and edition as the class says."""
        self._handle: Optional[int] = None
        self._library = _library.resolve(library, edition)
        self._c = self._library.c
        self._lock = threading.RLock()
        handle = self._c.korlix_create()
        if not handle:
            raise KorlixError(ERROR_NOT_ENOUGH_MEMORY, self._library.error_text(ERROR_NOT_ENOUGH_MEMORY),
                              "korlix_create")
        self._handle = handle

    # --- life -------------------------------------------------------------

    def __enter__(self) -> "Korlix":
        """Opens the driver link unless it is open; when it cannot, closes
        the object and raises KorlixError."""
        try:
            if not self.active_hw:
                self.open_driver()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc_info: object) -> None:
        """Closes the object: close()."""
        self.close()

    def __del__(self) -> None:
        # No lock: a finalizer runs wherever the collector does, perhaps
        # inside this thread's own locks; and nothing else can reach an
        # object being finalized. korlix_destroy closes an open link.
        handle = getattr(self, "_handle", None)
        if handle:
            self._handle = None
            try:
                self._c.korlix_destroy(handle)
            except Exception:
                pass

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else ("open" if self.active_hw else "link not open")
        return f"<korlix.Korlix edition {self.edition}, {state}>"

    @property
    def closed(self) -> bool:
        """True once close() has destroyed the component."""
        return self._handle is None

    def close(self) -> None:
        """Closes an open driver link and destroys the component. Any later
        operation raises KorlixError ERROR_NOT_READY; closing again does
        nothing."""
        with self._lock:
            handle = self._handle
            if handle is None:
                return
            try:
                if self.active_hw:
                    self.close_driver()
            finally:
                self._handle = None
                _open_links.discard(self)
                self._c.korlix_destroy(handle)

    def open_driver(self) -> None:
        """Installs, starts or loads the driver as needed and opens the link.
        The driver takes one link at a time: one open Korlix per process."""
        try:
            self._call("korlix_open_driver", "open_driver")
        except KorlixError as error:
            if any(other is not self and not other.closed for other in list(_open_links)):
                raise KorlixError(error.code, error.text,
                                  "open_driver: another Korlix object of this process has the driver link "
                                  "open, and the driver takes one at a time: use that one "
                                  "(ParallelPort(..., korlix=it)) or close it first") from None
            raise
        _open_links.add(self)

    def close_driver(self) -> None:
        """Closes the link and undoes what open_driver did to the driver."""
        self._call("korlix_close_driver", "close_driver")
        _open_links.discard(self)

    # --- calling C --------------------------------------------------------

    def _call(self, function: str, operation: str, *arguments: Any) -> None:
        with self._lock:
            if self._handle is None:
                raise KorlixError(ERROR_NOT_READY, "ERROR_NOT_READY: this Korlix object is closed", operation)
            if not getattr(self._c, function)(self._handle, *arguments):
                # The error is the calling thread's: read it before anything else runs here.
                raise self._library.last_error(operation)

    def _read(self, function: str, operation: str, kind: Any, *arguments: Any) -> int:
        value = kind(0)
        self._call(function, operation, *arguments, ctypes.byref(value))
        return value.value

    # --- the library --------------------------------------------------------

    @property
    def library(self) -> Library:
        """The C library in use (``.path``, ``.edition``, ``.version``)."""
        return self._library

    @property
    def edition(self) -> str:
        """'A' or 'B'."""
        return self._library.edition

    def printer_output(self) -> bytes:
        """On the emulated PC: everything its printer at LPT1 has printed so
        far in this process."""
        return self._library.printer_output()

    def record_waveform(self, path: StrPath, lpt: int = 1) -> None:
        """On the emulated PC: writes the pins of its parallel port lpt as a
        Value Change Dump to the file at path (GTKWave, PulseView and
        sigrok-cli read it), until stop_waveform() or close(). Each call on
        this object brings the file up to date."""
        lpt = check_lpt_number(lpt)
        name = os.fsencode(path)
        # C reads the name up to its first NUL: another file than the one
        # named would be made. Python's own file calls refuse such a name.
        if b"\0" in name:
            raise ValueError(f"record_waveform: the path {os.fsdecode(name)!r} holds a NUL character")
        self._call("korlix_emulated_record_waveform", f"record_waveform({os.fsdecode(name)!r}, {lpt})", lpt, name)

    def stop_waveform(self) -> None:
        """Ends the waveform file; raises KorlixError ERROR_WRITE_FAULT when
        it could not be written whole or pin changes were lost (one call
        moved more pins than the port's log holds)."""
        self._call("korlix_emulated_stop_waveform", "stop_waveform()")

    # --- properties -------------------------------------------------------

    @property
    def active_hw(self) -> bool:
        """Whether the driver link is open."""
        return bool(self._read("korlix_get_active_hw", "active_hw", ctypes.c_uint8))

    @property
    def hard_access(self) -> bool:
        """True: ports through the driver (the default once open); False: the
        process's own port instructions."""
        return bool(self._read("korlix_get_hard_access", "hard_access", ctypes.c_uint8))

    @hard_access.setter
    def hard_access(self, value: bool) -> None:
        flag = check_flag("hard_access", value)
        self._call("korlix_set_hard_access", f"hard_access = {flag}", int(flag))

    @property
    def lpt_number(self) -> int:
        """The parallel port (1 to 3, as the BIOS table lists them) the pin and
        signal operations use. Selecting one the table does not list raises
        KorlixError ERROR_INVALID_PARAMETER."""
        return self._read("korlix_get_lpt_number", "lpt_number", ctypes.c_uint8)

    @lpt_number.setter
    def lpt_number(self, number: int) -> None:
        number = check_lpt_number(number)
        self._call("korlix_set_lpt_number", f"lpt_number = {number}", number)

    @property
    def lpt_base(self) -> int:
        """The base address (data register) of the port lpt_number selects,
        as the BIOS table lists it."""
        return self._read("korlix_get_lpt_base", "lpt_base", ctypes.c_uint16)

    # --- single ports -----------------------------------------------------

    def get_port_b(self, port: int) -> int:
        """The byte read from port (0 to 0xFFFF): through the driver while
        hard_access is True, with the process's own instruction otherwise."""
        port = check_port(port)
        return self._read("korlix_get_port_b", f"get_port_b(0x{port:X})", ctypes.c_uint8, port)

    def get_port_w(self, port: int) -> int:
        """The 16-bit word read from port, as get_port_b reads a byte."""
        port = check_port(port)
        return self._read("korlix_get_port_w", f"get_port_w(0x{port:X})", ctypes.c_uint16, port)

    def get_port_l(self, port: int) -> int:
        """The 32-bit word read from port, as get_port_b reads a byte."""
        port = check_port(port)
        return self._read("korlix_get_port_l", f"get_port_l(0x{port:X})", ctypes.c_uint32, port)

    def set_port_b(self, port: int, value: int) -> None:
        """Writes the byte value (0 to 0xFF) to port (0 to 0xFFFF): through
        the driver while hard_access is True, with the process's own
        instruction otherwise."""
        port, value = check_port(port), check_byte("value", value)
        self._call("korlix_set_port_b", f"set_port_b(0x{port:X}, 0x{value:02X})", port, value)

    def set_port_w(self, port: int, value: int) -> None:
        """Writes the 16-bit value (0 to 0xFFFF) to port, as set_port_b
        writes a byte."""
        port, value = check_port(port), check_word("value", value)
        self._call("korlix_set_port_w", f"set_port_w(0x{port:X}, 0x{value:04X})", port, value)

    def set_port_l(self, port: int, value: int) -> None:
        """Writes the 32-bit value (0 to 0xFFFFFFFF) to port, as set_port_b
        writes a byte."""
        port, value = check_port(port), check_dword("value", value)
        self._call("korlix_set_port_l", f"set_port_l(0x{port:X}, 0x{value:08X})", port, value)

    # --- runs through one port ----------------------------------------------

    def read_port_fifo(self, port: int, count: int) -> bytes:
        """count bytes read from one port, in one request."""
        port, count = check_port(port), check_count("count", count)
        buffer = (ctypes.c_uint8 * max(count, 1))()
        self._call("korlix_read_port_fifo", f"read_port_fifo(0x{port:X}, {count})", port, count, buffer)
        return bytes(buffer)[:count]

    def write_port_fifo(self, port: int, data: Any) -> None:
        """Writes the bytes of data (bytes, bytearray, memoryview of bytes)
        to one port, in one request."""
        port = check_port(port)
        if isinstance(data, str):
            raise TypeError("write_port_fifo sends bytes, not str: encode the text first")
        view = memoryview(data)
        if view.itemsize != 1:
            raise TypeError("write_port_fifo sends bytes; write_port_wfifo sends 16-bit words")
        raw = view.tobytes()
        check_count("the number of bytes", len(raw))
        buffer = (ctypes.c_uint8 * max(len(raw), 1)).from_buffer_copy(raw.ljust(1, b"\0"))
        self._call("korlix_write_port_fifo", f"write_port_fifo(0x{port:X}, {len(raw)} bytes)",
                   port, len(raw), buffer)

    def read_port_wfifo(self, port: int, count: int) -> List[int]:
        """count 16-bit words read from one port, in one request."""
        port, count = check_port(port), check_count("count", count)
        buffer = (ctypes.c_uint16 * max(count, 1))()
        self._call("korlix_read_port_wfifo", f"read_port_wfifo(0x{port:X}, {count})", port, count, buffer)
        return list(buffer)[:count]

    def write_port_wfifo(self, port: int, words: Iterable[int]) -> None:
        """Writes 16-bit words (ints 0 to 0xFFFF) to one port, in one request."""
        port = check_port(port)
        values = [check_word(f"word {i}", word) for i, word in enumerate(words)]
        check_count("the number of words", len(values))
        buffer = (ctypes.c_uint16 * max(len(values), 1))(*values)
        self._call("korlix_write_port_wfifo", f"write_port_wfifo(0x{port:X}, {len(values)} words)",
                   port, len(values), buffer)

    # --- command lists ------------------------------------------------------

    def port_control(self, commands: Iterable[CommandLike]) -> List[PortCommand]:
        """Carries out a list of port commands in one driver request. Each
        command is a PortCommand or a (command, value, port) tuple; the result
        is the list as the driver gave it back: each command with its status
        flags (``.done``, ``.timed_out``, ``.skipped``, ``.invalid``) and the
        value read."""
        elements = []
        for i, item in enumerate(commands):
            if isinstance(item, PortCommand):
                command, value, port = item.command, item.value, item.port
            else:
                try:
                    command, value, port = item
                except (TypeError, ValueError):
                    raise TypeError(f"command {i}: a PortCommand or a (command, value, port) tuple, "
                                    f"not {item!r}") from None
            elements.append((check_byte(f"command {i}'s code", command),
                             check_byte(f"command {i}'s value", value),
                             check_port(port, f"command {i}'s port")))
        count = check_count("the number of commands", len(elements))
        array = (PortCommandStruct * max(count, 1))(*elements)
        self._call("korlix_port_control", f"port_control({count} commands)", array, count)
        return [PortCommand(e.command, e.value, e.port) for e in array[:count]]

    # --- the parallel port --------------------------------------------------

    def get_pin(self, pin: int) -> bool:
        """Connector pin 1 to 17 of the selected LPT: True = high."""
        pin = check_pin(pin)
        return bool(self._read("korlix_get_pin", f"get_pin({pin})", ctypes.c_uint8, pin))

    def set_pin(self, pin: int, level: bool) -> None:
        """Drives a pin high (True) or low. The component writes the pin's
        whole register from its copy of it: read a pin of the register first
        (get_pin) so that the other pins keep their levels."""
        pin, high = check_pin(pin), check_flag("level", level)
        self._call("korlix_set_pin", f"set_pin({pin}, {int(high)})", pin, int(high))

    def lpt_strobe(self) -> None:
        """Pulses nStrobe (pin 1) low."""
        self._call("korlix_lpt_strobe", "lpt_strobe")

    def lpt_init(self) -> None:
        """Pulses nInit (pin 16) low: resets the printer."""
        self._call("korlix_lpt_init", "lpt_init")

    def lpt_slct_in(self) -> None:
        """Drives pin 16 low and nSelectIn (pin 17) high."""
        self._call("korlix_lpt_slct_in", "lpt_slct_in")

    def lpt_autofd(self, flag: bool) -> None:
        """True drives nAutoFeed (pin 14) low."""
        flag = check_flag("flag", flag)
        self._call("korlix_lpt_autofd", f"lpt_autofd({flag})", int(flag))

    def get_lpt_ackwl(self) -> bool:
        """True when the printer signals acknowledge."""
        return bool(self._read("korlix_get_lpt_ackwl", "get_lpt_ackwl", ctypes.c_uint8))

    def get_lpt_busy(self) -> bool:
        """True while the printer is busy."""
        return bool(self._read("korlix_get_lpt_busy", "get_lpt_busy", ctypes.c_uint8))

    def get_lpt_paper_end(self) -> bool:
        """True when the printer is out of paper."""
        return bool(self._read("korlix_get_lpt_paper_end", "get_lpt_paper_end", ctypes.c_uint8))

    def get_lpt_slct(self) -> bool:
        """True while the select line is LOW: False means the printer is
        selected (online)."""
        return bool(self._read("korlix_get_lpt_slct", "get_lpt_slct", ctypes.c_uint8))

    def get_lpt_error(self) -> bool:
        """True when the printer signals an error."""
        return bool(self._read("korlix_get_lpt_error", "get_lpt_error", ctypes.c_uint8))

    # --- devices ------------------------------------------------------------

    def hdd_info(self, index: int, plain_index: bool = True) -> HddInfo:
        """Drive index's identification. plain_index=False (edition B) counts
        only the drives present."""
        index, plain_index = check_byte("index", index), check_flag("plain_index", plain_index)
        info = HddInfoStruct()
        self._call("korlix_get_hdd_info", f"hdd_info({index}, plain_index={plain_index})",
                   index, int(plain_index), ctypes.byref(info))
        return HddInfo(
            model=info.model.decode("latin-1"),
            serial_number=info.serial_number.decode("latin-1"),
            revision=info.revision.decode("latin-1"),
            no_double_word_io=bool(info.no_double_word_io),
            buffer_type=info.buffer_type,
            buffer_size=info.buffer_size,
            ecc_bytes=info.ecc_bytes,
            max_multiple_sectors=info.max_multiple_sectors,
            cylinders=info.cylinders,
            heads=info.heads,
            sectors_per_track=info.sectors_per_track,
        )

    # --- parallel ports found, and triggers ----------------------------------

    def parallel_ports(self) -> List[FoundPort]:
        """The parallel ports the driver found, in its order: the BIOS's
        table first, then PCI cards and the others."""
        with self._lock:
            capacity = PARALLEL_PORTS_START
            while True:
                count = ctypes.c_uint32(0)
                records = (ParallelPortStruct * capacity)()
                try:
                    self._call("korlix_parallel_ports", "parallel_ports", records, capacity, ctypes.byref(count))
                    break
                except KorlixError as error:
                    # A machine with more ports than the room offered: the
                    # count says how many, and they are asked for again.
                    if error.code != ERROR_INSUFFICIENT_BUFFER or count.value <= capacity:
                        raise
                    capacity = count.value
            return [FoundPort(
                base=r.base,
                extended=r.extended or None,
                found_in=r.found_in,
                lpt_number=r.lpt_number or None,
                pci=(r.pci_bus, r.pci_device, r.pci_function, r.pci_vendor, r.pci_device_id)
                if r.found_in == FOUND_IN_PCI_BUS else None,
                parport=r.parport if r.parport >= 0 else None,
                held_elsewhere=bool(r.held_elsewhere),
            ) for r in records[:count.value]]

    def select_parallel_port(self, base: int, force: bool = False) -> None:
        """The port pulse() drives, by its base address: one the driver
        found, or with force=True any address none of whose registers the
        system owns. 0: the port of lpt_number (the default)."""
        base, force = check_port(base, "base"), check_flag("force", force)
        self._call("korlix_select_parallel_port", f"select_parallel_port(0x{base:X})", base, int(force))

    def pulse(self, value: int, seconds: float, rest: int = 0) -> float:
        """A trigger on the chosen parallel port: value on its data lines,
        held seconds (0 to 60) on a monotonic clock, busy-waiting for the
        last 2 ms rather than sleeping, then rest. Returns the width held."""
        value = check_byte("value", value)
        rest = check_byte("rest", rest)
        seconds = check_seconds("seconds", seconds, MAX_PULSE_SECONDS)
        achieved = ctypes.c_double(0.0)
        self._call("korlix_pulse", f"pulse({value}, {seconds})", value, seconds, rest, ctypes.byref(achieved))
        return achieved.value

    def put_scan_code(self, scan_code: int) -> None:
        """Hands the keyboard controller a scan code as if the keyboard had
        sent it (edition A; edition B raises ERROR_NOT_SUPPORTED)."""
        scan_code = check_byte("scan code", scan_code)
        self._call("korlix_put_scan_code", f"put_scan_code(0x{scan_code:02X})", scan_code)
