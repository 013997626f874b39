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

The constants: ERROR_* are the Win32 error codes a KorlixError carries
(korlix.h's KORLIX_ERROR_*, and ERROR_MOD_NOT_FOUND for a library that
could not be loaded); PC_* are the codes and status flags of a PortCommand;
FOUND_IN_* says where the driver found a parallel port (FoundPort.found_in);
MAX_PULSE_SECONDS is the longest width pulse() holds; PIN_LAYOUT maps each
signal pin of the connector, 1 to 17, to its Pin; __version__ is the
package's version.
"""

from ._errors import (
    ERROR_ACCESS_DENIED,
    ERROR_BAD_EXE_FORMAT,
    ERROR_BAD_UNIT,
    ERROR_BUSY,
    ERROR_CALL_NOT_IMPLEMENTED,
    ERROR_DRIVER_BLOCKED,
    ERROR_FILE_NOT_FOUND,
    ERROR_GEN_FAILURE,
    ERROR_INSUFFICIENT_BUFFER,
    ERROR_INVALID_DATA,
    ERROR_INVALID_FUNCTION,
    ERROR_INVALID_HANDLE,
    ERROR_INVALID_IMAGE_HASH,
    ERROR_INVALID_PARAMETER,
    ERROR_IO_DEVICE,
    ERROR_MOD_NOT_FOUND,
    ERROR_NOACCESS,
    ERROR_NOT_ENOUGH_MEMORY,
    ERROR_NOT_READY,
    ERROR_NOT_SUPPORTED,
    ERROR_PATH_NOT_FOUND,
    ERROR_PRIVILEGE_NOT_HELD,
    ERROR_SEM_TIMEOUT,
    ERROR_SERVICE_DISABLED,
    ERROR_SERVICE_DOES_NOT_EXIST,
    ERROR_SERVICE_MARKED_FOR_DELETE,
    ERROR_SERVICE_REQUEST_TIMEOUT,
    ERROR_SHARING_VIOLATION,
    ERROR_SUCCESS,
    ERROR_WRITE_FAULT,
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
from ._library import Library, choose_platform, load
from ._parallel import PIN_LAYOUT, ParallelPort, Pin, parallel_ports
from ._version import __version__

__all__ = [
    "__version__",
    "ERROR_ACCESS_DENIED",
    "ERROR_BAD_EXE_FORMAT",
    "ERROR_BAD_UNIT",
    "ERROR_BUSY",
    "ERROR_CALL_NOT_IMPLEMENTED",
    "ERROR_DRIVER_BLOCKED",
    "ERROR_FILE_NOT_FOUND",
    "ERROR_GEN_FAILURE",
    "ERROR_INSUFFICIENT_BUFFER",
    "ERROR_INVALID_DATA",
    "ERROR_INVALID_FUNCTION",
    "ERROR_INVALID_HANDLE",
    "ERROR_INVALID_IMAGE_HASH",
    "ERROR_INVALID_PARAMETER",
    "ERROR_IO_DEVICE",
    "ERROR_MOD_NOT_FOUND",
    "ERROR_NOACCESS",
    "ERROR_NOT_ENOUGH_MEMORY",
    "ERROR_NOT_READY",
    "ERROR_NOT_SUPPORTED",
    "ERROR_PATH_NOT_FOUND",
    "ERROR_PRIVILEGE_NOT_HELD",
    "ERROR_SEM_TIMEOUT",
    "ERROR_SERVICE_DISABLED",
    "ERROR_SERVICE_DOES_NOT_EXIST",
    "ERROR_SERVICE_MARKED_FOR_DELETE",
    "ERROR_SERVICE_REQUEST_TIMEOUT",
    "ERROR_SHARING_VIOLATION",
    "ERROR_SUCCESS",
    "ERROR_WRITE_FAULT",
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
    "choose_platform",
    "load",
    "parallel_ports",
]
