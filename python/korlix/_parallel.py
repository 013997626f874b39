"""ParallelPort: a parallel port as experiment software drives it (the
setData / readData / setPin / readPin of psychopy and its kin), plus pulse()
for triggers."""

from __future__ import annotations

import collections
import re
import threading
import time
from contextlib import contextmanager
from typing import Any, Callable, Dict, Iterator, List, NamedTuple, Optional, Tuple, Union

from . import _library
from ._errors import ERROR_INVALID_PARAMETER, ERROR_NOT_READY, KorlixError
from ._korlix import (MAX_LPT_NUMBER, MAX_PULSE_SECONDS, FoundPort, Korlix, check_byte, check_flag, check_integer,
                      check_lpt_number, check_pin, check_seconds, system_port_owner)

# A standard parallel port's registers, as offsets from its base address.
DATA = 0
STATUS = 1
CONTROL = 2


class Pin(NamedTuple):
    """One signal pin of the connector (PIN_LAYOUT): the register it is in
    (0 data, 1 status, 2 control: the offset from the port's base address),
    its bit there, whether the register bit is the opposite of the pin's
    level, and the signal's name."""

    register: int  # DATA, STATUS or CONTROL
    bit: int
    inverted: bool  # the register bit is the opposite of the pin's level
    name: str


# The 25-pin connector's signal pins on a standard parallel port (18 to 25
# are ground). Everything here that reads or drives a pin by address goes
# through this one table.
PIN_LAYOUT: Dict[int, Pin] = {
    1: Pin(CONTROL, 0, True, "nStrobe"),
    **{pin: Pin(DATA, pin - 2, False, f"D{pin - 2}") for pin in range(2, 10)},
    10: Pin(STATUS, 6, False, "nAck"),
    11: Pin(STATUS, 7, True, "Busy"),
    12: Pin(STATUS, 5, False, "PaperEnd"),
    13: Pin(STATUS, 4, False, "Select"),
    14: Pin(CONTROL, 1, True, "nAutoFeed"),
    15: Pin(STATUS, 3, False, "nError"),
    16: Pin(CONTROL, 2, False, "nInit"),
    17: Pin(CONTROL, 3, True, "nSelectIn"),
}

# Control register bits a write keeps: the four output lines and the
# interrupt enable. Bits 5 to 7 often read as ones, and bit 5 written back as
# one turns a bidirectional port's data lines into inputs.
CONTROL_KEPT = 0x1F

# Where boards put their own ports: a decimal number that reads as one of
# these in hex was most likely meant in hex.
STANDARD_BASES = (0x378, 0x278, 0x3BC)

Address = Union[int, str]


# The forms an address is written in, ASCII digits only.
_ADDRESS_FORMS = re.compile(r"lpt(?P<lpt>[0-9]+)|/dev/parport(?P<parport>[0-9]+)"
                            r"|0x(?P<hex>[0-9a-f]+)|(?P<hex_h>[0-9a-f]+)h")


def parse_address(address: Any) -> Tuple[str, int]:
    """What a ParallelPort address names: ("lpt", 1 to 3), ("base", a port)
    or ("parport", N) for /dev/parportN. Takes an int, '0x378', '378h',
    'LPT1' and '/dev/parport0'; TypeError or ValueError for anything else."""
    if not isinstance(address, str):
        number = check_integer("address", address, 1, 0xFFFF)
        if number <= MAX_LPT_NUMBER:
            return "lpt", number
        return _base(number, f"0x{number:X}")
    text = address.strip()
    lowered = text.lower()
    form = _ADDRESS_FORMS.fullmatch(lowered)
    if form is None:
        if lowered.startswith("0x") or re.fullmatch(r"[0-9][0-9a-z]*h", lowered):
            raise ValueError(f"address {text!r} is not a port address: write it in hex, 0x378 or 378h")
        if lowered.isdigit():
            raise ValueError(f"address {text!r}: write a port address with its base (0x{lowered} or {lowered}h), "
                             f"or an LPT number as 1 to 3 or 'LPT1'")
        raise ValueError(f"address {text!r} is neither an LPT number, a port address nor /dev/parportN")
    kind = form.lastgroup
    try:
        number = int(form.group(kind), 16 if kind in ("hex", "hex_h") else 10)
    except ValueError:
        # More decimal digits than int() takes.
        raise ValueError(f"address {text!r} is out of range") from None
    if kind == "lpt":
        return "lpt", check_lpt_number(number)
    if kind == "parport":
        return "parport", check_integer("parport number", number, 0, 255)
    return _base(number, text)


def _base(number: int, text: str) -> Tuple[str, int]:
    if not 0 < number <= 0xFFFF - CONTROL:
        raise ValueError(f"address {text}: a parallel port's registers (base to base+2) "
                         f"must lie within ports 0 to 0xFFFF")
    return "base", number


def _hex_reading(number: int) -> Optional[int]:
    """The number whose hex digits are number's decimal ones (378 -> 0x378)."""
    digits = str(number)
    value = int(digits, 16)
    return value if value != number and value <= 0xFFFF else None


def _ports_text(ports: List[FoundPort]) -> str:
    return ", ".join(str(port) for port in ports) if ports else "none"


# The driver takes one link at a time, so the ports that open their own
# Korlix share one per library: opened by the first, closed by the last.
_shared_lock = threading.Lock()
_shared_owner: Optional[int] = None  # the thread holding _shared_lock
_shared: Dict[_library.Library, List] = {}  # library: [Korlix, number of ports using it]
# Releases that could not wait for the lock. A finalizer runs wherever the
# garbage collector does, which may be inside the lock on the very thread
# that holds it: waiting there would never end. It leaves its release here,
# and whoever holds the lock makes it before letting go.
_pending_releases: "collections.deque[Korlix]" = collections.deque()


def _lock_shared() -> None:
    global _shared_owner
    if _shared_owner == threading.get_ident():
        # Only a finalizer run by the collector gets here, in the middle of
        # the bookkeeping: opening a link there cannot wait for its end.
        raise RuntimeError("korlix: a ParallelPort cannot be opened from a finalizer that ran inside "
                           "korlix's own bookkeeping of the shared driver link")
    _shared_lock.acquire()
    _shared_owner = threading.get_ident()


def _try_lock_shared() -> bool:
    global _shared_owner
    if not _shared_lock.acquire(blocking=False):
        return False
    _shared_owner = threading.get_ident()
    return True


def _unlock_shared() -> None:
    """Makes the releases left while the lock was held, then lets it go."""
    global _shared_owner
    while True:
        try:
            while _pending_releases:
                try:
                    _drop_shared(_pending_releases.popleft())
                except Exception:
                    # Left by a finalizer, which would have had nobody to tell either.
                    pass
        finally:
            _shared_owner = None
            _shared_lock.release()
        # One left after the last look by a thread that found the lock still
        # held is made here, or by whoever took the lock since.
        if not _pending_releases or not _try_lock_shared():
            return


def _drop_shared(component: Korlix) -> None:
    """One user fewer of a shared Korlix; the last closes it. Called holding
    the lock, so that no port opens a second link while this one closes."""
    for library, entry in list(_shared.items()):
        if entry[0] is component:
            entry[1] -= 1
            if entry[1] > 0:
                return
            del _shared[library]
            break
    component.close()


def _acquire_shared_korlix() -> Korlix:
    library = _library.resolve()
    _lock_shared()
    try:
        entry = _shared.get(library)
        if entry is None or entry[0].closed:
            component = Korlix(library)
            try:
                component.open_driver()
            except BaseException:
                component.close()
                raise
            entry = _shared[library] = [component, 0]
        entry[1] += 1
        return entry[0]
    finally:
        _unlock_shared()


def _release_shared_korlix(component: Korlix, *, finalizing: bool = False) -> None:
    """One port fewer on a shared Korlix. finalizing: from a finalizer, which
    never waits for the lock; nor does a release on the thread holding it."""
    if finalizing or _shared_owner == threading.get_ident():
        _pending_releases.append(component)
        if _try_lock_shared():
            _unlock_shared()
        return
    _lock_shared()
    try:
        _drop_shared(component)
    finally:
        _unlock_shared()


def parallel_ports() -> List[FoundPort]:
    """The parallel ports the driver found: their base and extended
    addresses, their LPT numbers and where each was found. Opens the link
    for the call unless a ParallelPort of this process has it open."""
    component = _acquire_shared_korlix()
    try:
        with component._lock:
            return component.parallel_ports()
    finally:
        _release_shared_korlix(component)


class ParallelPort:
    """A parallel port's pins.

    address: 1 to 3 (or 'LPT1' to 'LPT3') for that LPT of the driver's
    table; a port's base address as an int or as '0x378' or '378h' (a PCIe
    card's such as 0xD010 too); or '/dev/parportN', the kernel's port N. An
    address must be one of the parallel ports the driver found
    (korlix.Korlix().parallel_ports() lists them): another is refused with
    that list, so that a typo never writes the keyboard controller or a DMA
    register. force=True takes any address none of whose three registers
    the system owns. The data lines are written in one write of the data
    register either way. Single pins of an address are driven through its
    status (base+1) and control (base+2) registers; of an LPT number,
    through the component's pin operations.

    korlix: an open Korlix to use. By default the port opens one, shared
    with the other ports of this process that opened none (the driver takes
    one link at a time), and the last of them to close() closes it.

    sleep: what pulse() holds its width with. By default the library holds
    it on a monotonic counter, polling for the last 2 ms; a function given
    here is called with the width instead.

    Levels are those on the connector: 1 = high. Data lines are pins 2 to 9
    (data bit 0 to 7); pins 10 to 13 and 15 are status inputs.
    """

    def __init__(self, address: Address = 1, korlix: Optional[Korlix] = None, *,
                 sleep: Optional[Callable[[float], None]] = None, force: bool = False) -> None:
        """Takes the port at address, as the class says: ValueError for an
        address the system owns, or (without force) one where the driver
        found no parallel port; KorlixError when the driver link cannot be
        opened or the BIOS table lists no such LPT."""
        kind, number = parse_address(address)
        self._lpt: Optional[int] = number if kind == "lpt" else None
        self._base: Optional[int] = number if kind == "base" else None
        self._parport: Optional[int] = number if kind == "parport" else None
        self._given = address
        self._force = check_flag("force", force)
        if korlix is not None and not isinstance(korlix, Korlix):
            raise TypeError(f"korlix must be a korlix.Korlix, not {type(korlix).__name__}")
        if sleep is not None and not callable(sleep):
            raise TypeError(f"sleep must be a function taking seconds, not {type(sleep).__name__}")
        # An address is checked against the ports found once the link is open.
        self._checked = kind == "lpt"
        self._sleep = sleep
        self._owns = korlix is None
        self._korlix: Optional[Korlix] = None
        if self._base is not None:
            library = korlix.library if korlix is not None else _library.resolve()
            owner = system_port_owner(library, self._base)
            if owner is not None:
                raise ValueError(f"address 0x{self._base:X} is {owner}'s, not a parallel port: "
                                 f"no parallel port is driven there, force or not")
        component = _acquire_shared_korlix() if korlix is None else korlix
        try:
            with component._lock:
                if self._lpt is not None:
                    self._select(component)
                elif component.active_hw:
                    self._check_found(component)
        except BaseException:
            if self._owns:
                _release_shared_korlix(component)
            raise
        self._korlix = component

    def __repr__(self) -> str:
        where = (f"LPT{self._lpt}" if self._lpt is not None else
                 f"0x{self._base:X}" if self._base is not None else f"/dev/parport{self._parport}")
        return f"<korlix.ParallelPort {where}{' closed' if self._korlix is None else ''}>"

    def __enter__(self) -> "ParallelPort":
        """The port itself; the end of the with block closes it."""
        return self

    def __exit__(self, *exc_info: object) -> None:
        """Closes the port: close()."""
        self.close()

    def close(self) -> None:
        """Ends the use of the port; the Korlix the ports opened is closed
        with the last of them."""
        component, self._korlix = self._korlix, None
        if component is not None and self._owns:
            _release_shared_korlix(component)

    def __del__(self) -> None:
        # A port dropped without close() still lets the shared link go.
        component = getattr(self, "_korlix", None)
        if component is not None and getattr(self, "_owns", False):
            self._korlix = None
            try:
                _release_shared_korlix(component, finalizing=True)
            except Exception:
                pass

    @property
    def address(self) -> Optional[int]:
        """The base address, or None for a port chosen by LPT number."""
        return self._base

    @property
    def lpt_number(self) -> Optional[int]:
        """The LPT number, or None for a port chosen by address."""
        return self._lpt

    @property
    def korlix(self) -> Optional[Korlix]:
        """The Korlix the port works through (None once closed)."""
        return self._korlix

    # --- internals ------------------------------------------------------

    @contextmanager
    def _use(self) -> Iterator[Korlix]:
        component = self._korlix
        if component is None:
            raise KorlixError(ERROR_NOT_READY, "ERROR_NOT_READY: this ParallelPort is closed", repr(self))
        # One step of a port (select, read, write) is not split by another
        # thread's use of the same Korlix.
        with component._lock:
            if self._lpt is not None:
                self._select(component)
            elif not self._checked:
                self._check_found(component)
            yield component

    def _check_found(self, component: Korlix) -> None:
        """Takes the address only where the driver found a parallel port
        (any address the system does not own, with force)."""
        ports = component.parallel_ports()
        if self._parport is not None:
            match = [port for port in ports if port.parport == self._parport]
            if not match:
                raise ValueError(f"/dev/parport{self._parport}: the driver found no port of the kernel's "
                                 f"parport{self._parport}; the ports found: {_ports_text(ports)}")
            self._base = match[0].base
        elif not self._force and all(port.base != self._base for port in ports):
            hint = ""
            meant = _hex_reading(self._base) if isinstance(self._given, int) else None
            if meant is not None and (meant in STANDARD_BASES or any(port.base == meant for port in ports)):
                hint = f" (did you mean 0x{meant:X}? {self._base} is decimal here)"
            raise ValueError(f"no parallel port was found at 0x{self._base:X}{hint}; the ports found: "
                             f"{_ports_text(ports)}. force=True takes an address no system device owns")
        self._checked = True

    def _select(self, component: Korlix) -> None:
        # Another ParallelPort may share the component with another LPT.
        if component.lpt_number == self._lpt:
            return
        try:
            component.lpt_number = self._lpt
        except KorlixError as error:
            if error.code == ERROR_INVALID_PARAMETER:
                raise KorlixError(error.code, error.text,
                                  f"ParallelPort({self._lpt}): the BIOS table lists no LPT{self._lpt}") from None
            raise

    def _data_port(self, component: Korlix) -> int:
        # A port chosen by LPT number sits where the BIOS table says; its
        # data register written through the port keeps the component's copy
        # of the register, which its pin writes start from, up to date.
        if self._base is not None:
            return self._base + DATA
        return component.lpt_base + DATA

    # --- the lab software's interface ------------------------------------

    def setData(self, data: int) -> None:
        """Puts data (0 to 255) on the data lines, pins 2 (bit 0) to 9."""
        value = check_byte("data", data)
        with self._use() as component:
            # One write: the eight lines change together, with no
            # in-between value that a trigger input could catch.
            component.set_port_b(self._data_port(component), value)

    def readData(self) -> int:
        """The data lines as a byte (the data register)."""
        with self._use() as component:
            return component.get_port_b(self._data_port(component))

    def readPin(self, pin: int) -> int:
        """Pin 1 to 17's level: 1 high, 0 low."""
        pin = check_pin(pin)
        layout = PIN_LAYOUT[pin]
        with self._use() as component:
            if self._base is None:
                return int(component.get_pin(pin))
            register = component.get_port_b(self._base + layout.register)
            return (register >> layout.bit & 1) ^ int(layout.inverted)

    def setPin(self, pin: int, state: int) -> None:
        """Drives pin 1 to 9, 14, 16 or 17 high (state 1 or True) or low
        (0 or False); the other pins keep their levels."""
        pin = check_pin(pin)
        layout = PIN_LAYOUT[pin]
        if layout.register == STATUS:
            raise ValueError(f"pin {pin} ({layout.name}) is a status input: it can be read, not set")
        level = int(check_flag("state", state))
        with self._use() as component:
            if self._base is None:
                # The component writes the pin's register from its copy of it:
                # load the copy first, or the other pins of the register change.
                component.get_pin(pin)
                component.set_pin(pin, bool(level))
                return
            port = self._base + layout.register
            register = component.get_port_b(port)
            if layout.register == CONTROL:
                register &= CONTROL_KEPT
            mask = 1 << layout.bit
            if level ^ int(layout.inverted):
                register |= mask
            else:
                register &= ~mask
            component.set_port_b(port, register)

    def pulse(self, data: int, seconds: float, rest: int = 0) -> float:
        """A trigger: data (0 to 255) on the data lines for seconds (0 to
        60), then rest (0 by default, so that the same code twice is seen
        twice). Returns the width held, in seconds, on a monotonic clock."""
        value = check_byte("data", data)
        rest = check_byte("rest", rest)
        duration = check_seconds("seconds", seconds, MAX_PULSE_SECONDS)
        with self._use() as component:
            if self._sleep is None:
                component.select_parallel_port(self._base or 0, force=True)  # checked as the port was taken
                return component.pulse(value, duration, rest)
            port = self._data_port(component)
            component.set_port_b(port, value)
            start = time.perf_counter()
            try:
                self._sleep(duration)
            finally:
                # Interrupted or not, the lines do not stay at the trigger value.
                component.set_port_b(port, rest)
            return time.perf_counter() - start
