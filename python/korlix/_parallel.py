"""ParallelPort: a parallel port as experiment software drives it (the
setData / readData / setPin / readPin of psychopy and its kin), plus pulse()
for triggers."""

from __future__ import annotations

import math
import threading
import time
from contextlib import contextmanager
from typing import Callable, Dict, Iterator, List, NamedTuple, Optional

from . import _library
from ._errors import ERROR_INVALID_PARAMETER, ERROR_NOT_READY, KorlixError
from ._korlix import Korlix, check_byte, check_integer, check_pin

# A standard parallel port's registers, as offsets from its base address.
DATA = 0
STATUS = 1
CONTROL = 2


class Pin(NamedTuple):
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

# An LPT number rather than an address: the BIOS table has three entries.
MAX_LPT_NUMBER = 3


# The driver takes one link at a time, so the ports that open their own
# Korlix share one per library: opened by the first, closed by the last.
_shared_lock = threading.Lock()
_shared: Dict[_library.Library, List] = {}  # library: [Korlix, number of ports using it]


def _acquire_shared_korlix() -> Korlix:
    library = _library.resolve()
    with _shared_lock:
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


def _release_shared_korlix(component: Korlix) -> None:
    with _shared_lock:
        for library, entry in list(_shared.items()):
            if entry[0] is component:
                entry[1] -= 1
                if entry[1] > 0:
                    return
                del _shared[library]
                break
    component.close()


class ParallelPort:
    """A parallel port's pins.

    address: 1 to 3 for that LPT of the BIOS table, or the port's base
    address (0x378, 0x278, 0x3BC, or a PCIe card's such as 0xD010, which no
    BIOS table lists). The data lines are written in one write of the data
    register either way (an LPT's base comes from the BIOS table). Single
    pins of an address are driven through its status (base+1) and control
    (base+2) registers; of an LPT number, through the component's pin
    operations.

    korlix: an open Korlix to use. By default the port opens one, shared
    with the other ports of this process that opened none (the driver takes
    one link at a time), and the last of them to close() closes it.

    sleep: what pulse() waits with (time.sleep by default).

    Levels are those on the connector: 1 = high. Data lines are pins 2 to 9
    (data bit 0 to 7); pins 10 to 13 and 15 are status inputs.
    """

    def __init__(self, address: int = 1, korlix: Optional[Korlix] = None, *,
                 sleep: Optional[Callable[[float], None]] = None) -> None:
        number = check_integer("address", address, 1, 0xFFFF)
        self._lpt: Optional[int] = None
        self._base: Optional[int] = None
        if number <= MAX_LPT_NUMBER:
            self._lpt = number
        elif number > 0xFFFF - CONTROL:
            raise ValueError(f"address 0x{number:X}: a parallel port's registers (base to base+2) "
                             f"must lie within ports 0 to 0xFFFF")
        else:
            self._base = number
        self._sleep = sleep
        self._owns = korlix is None
        self._korlix: Optional[Korlix] = None
        component = _acquire_shared_korlix() if korlix is None else korlix
        try:
            if self._lpt is not None:
                with component._lock:
                    self._select(component)
        except BaseException:
            if self._owns:
                _release_shared_korlix(component)
            raise
        self._korlix = component

    def __repr__(self) -> str:
        where = f"LPT{self._lpt}" if self._lpt is not None else f"0x{self._base:X}"
        return f"<korlix.ParallelPort {where}{' closed' if self._korlix is None else ''}>"

    def __enter__(self) -> "ParallelPort":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def close(self) -> None:
        """Ends the use of the port; the Korlix the ports opened is closed
        with the last of them."""
        component, self._korlix = self._korlix, None
        if component is not None and self._owns:
            _release_shared_korlix(component)

    def __del__(self) -> None:
        # A port dropped without close() still lets the shared link go.
        if getattr(self, "_korlix", None) is not None and getattr(self, "_owns", False):
            try:
                self.close()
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
            yield component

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
        """Drives pin 1 to 9, 14, 16 or 17 high (state true) or low; the
        other pins keep their levels."""
        pin = check_pin(pin)
        layout = PIN_LAYOUT[pin]
        if layout.register == STATUS:
            raise ValueError(f"pin {pin} ({layout.name}) is a status input: it can be read, not set")
        level = 1 if state else 0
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

    def pulse(self, data: int, seconds: float) -> None:
        """Puts data on the data lines for the given time, then puts back
        what they were: a trigger."""
        value = check_byte("data", data)
        try:
            duration = float(seconds)
        except (TypeError, ValueError):
            raise TypeError(f"seconds must be a number, not {type(seconds).__name__}") from None
        if not math.isfinite(duration) or duration < 0:
            raise ValueError(f"seconds {seconds!r}: a pulse lasts zero seconds or more")
        previous = self.readData()
        self.setData(value)
        try:
            (self._sleep or time.sleep)(duration)
        finally:
            # Interrupted or not, the lines do not stay at the trigger value.
            self.setData(previous)
