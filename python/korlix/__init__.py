"""korlix: direct PC hardware access from Python, over the korlix C library.

    import korlix

    with korlix.ParallelPort(1) as port:       # LPT1; or an address: 0x378, 0xD010
        port.pulse(7, 0.005)                    # trigger 7 on the data lines for 5 ms

    with korlix.Korlix() as k:                  # the component itself
        k.set_port_b(0x70, 9)
        year = k.get_port_b(0x71)

Failures raise korlix.KorlixError (``code``: the Win32 error code,
``text``: its words). The library is found through KORLIX_LIBRARY, korlix.load()
or where an installed korlix keeps it; it runs on its emulated PC unless
KORLIX_PLATFORM=host.
"""

from ._errors import (
    ERROR_ACCESS_DENIED,
    ERROR_BAD_EXE_FORMAT,
    ERROR_BAD_UNIT,
    ERROR_DRIVER_BLOCKED,
    ERROR_FILE_NOT_FOUND,
    ERROR_GEN_FAILURE,
    ERROR_INSUFFICIENT_BUFFER,
    ERROR_INVALID_DATA,
    ERROR_INVALID_IMAGE_HASH,
    ERROR_INVALID_PARAMETER,
    ERROR_IO_DEVICE,
    ERROR_MOD_NOT_FOUND,
    ERROR_NOT_ENOUGH_MEMORY,
    ERROR_NOT_READY,
    ERROR_NOT_SUPPORTED,
    ERROR_PRIVILEGE_NOT_HELD,
    ERROR_SUCCESS,
    KorlixError,
    LibraryError,
)
from ._korlix import (
    FOUND_IN_FIRMWARE_DESCRIPTION,
    FOUND_IN_FIRMWARE_TABLE,
    FOUND_IN_HOST_KERNEL,
    FOUND_IN_PCI_BUS,
    MAX_PULSE_SECONDS,
    PC_CLEAR_BITS,
    PC_CODE_MASK,
    PC_DELAY,
    PC_DONE,
    PC_INVALID,
    PC_NOP,
    PC_READ,
    PC_SET_BITS,
    PC_SKIPPED,
    PC_TIMEOUT,
    PC_WAIT_CLEAR,
    PC_WAIT_SET,
    PC_WRITE,
    FoundPort,
    HddInfo,
    Korlix,
    PortCommand,
)
from ._library import Library, load
from ._parallel import PIN_LAYOUT, ParallelPort, Pin, parallel_ports
from ._version import __version__

__all__ = [
    "__version__",
    "ERROR_ACCESS_DENIED",
    "ERROR_BAD_EXE_FORMAT",
    "ERROR_BAD_UNIT",
    "ERROR_DRIVER_BLOCKED",
    "ERROR_FILE_NOT_FOUND",
    "ERROR_GEN_FAILURE",
    "ERROR_INSUFFICIENT_BUFFER",
    "ERROR_INVALID_DATA",
    "ERROR_INVALID_IMAGE_HASH",
    "ERROR_INVALID_PARAMETER",
    "ERROR_IO_DEVICE",
    "ERROR_MOD_NOT_FOUND",
    "ERROR_NOT_ENOUGH_MEMORY",
    "ERROR_NOT_READY",
    "ERROR_NOT_SUPPORTED",
    "ERROR_PRIVILEGE_NOT_HELD",
    "ERROR_SUCCESS",
    "FOUND_IN_FIRMWARE_DESCRIPTION",
    "FOUND_IN_FIRMWARE_TABLE",
    "FOUND_IN_HOST_KERNEL",
    "FOUND_IN_PCI_BUS",
    "FoundPort",
    "HddInfo",
    "Korlix",
    "KorlixError",
    "Library",
    "LibraryError",
    "MAX_PULSE_SECONDS",
    "PC_CLEAR_BITS",
    "PC_CODE_MASK",
    "PC_DELAY",
    "PC_DONE",
    "PC_INVALID",
    "PC_NOP",
    "PC_READ",
    "PC_SET_BITS",
    "PC_SKIPPED",
    "PC_TIMEOUT",
    "PC_WAIT_CLEAR",
    "PC_WAIT_SET",
    "PC_WRITE",
    "PIN_LAYOUT",
    "ParallelPort",
    "Pin",
    "PortCommand",
    "load",
    "parallel_ports",
]
