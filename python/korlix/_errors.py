"""KorlixError and the Win32 error codes korlix reports."""

from __future__ import annotations

from typing import Optional

# The codes of korlix.h, in its order (a test holds the two together).
ERROR_SUCCESS = 0
ERROR_INVALID_FUNCTION = 1
ERROR_FILE_NOT_FOUND = 2
ERROR_PATH_NOT_FOUND = 3
ERROR_ACCESS_DENIED = 5
ERROR_INVALID_HANDLE = 6
ERROR_NOT_ENOUGH_MEMORY = 8
ERROR_INVALID_DATA = 13
ERROR_BAD_UNIT = 20
ERROR_NOT_READY = 21
ERROR_WRITE_FAULT = 29
ERROR_GEN_FAILURE = 31
ERROR_SHARING_VIOLATION = 32
ERROR_NOT_SUPPORTED = 50
ERROR_INVALID_PARAMETER = 87
ERROR_CALL_NOT_IMPLEMENTED = 120
ERROR_SEM_TIMEOUT = 121
ERROR_INSUFFICIENT_BUFFER = 122
ERROR_BUSY = 170
ERROR_BAD_EXE_FORMAT = 193
ERROR_INVALID_IMAGE_HASH = 577
ERROR_NOACCESS = 998
ERROR_SERVICE_REQUEST_TIMEOUT = 1053
ERROR_SERVICE_DISABLED = 1058
ERROR_SERVICE_DOES_NOT_EXIST = 1060
ERROR_SERVICE_MARKED_FOR_DELETE = 1072
ERROR_IO_DEVICE = 1117
ERROR_DRIVER_BLOCKED = 1275
ERROR_PRIVILEGE_NOT_HELD = 1314
# Loading the library: Windows answers this for a DLL that is not there (and
# ERROR_BAD_EXE_FORMAT for one of the other bitness), and the package gives
# the same on every system.
ERROR_MOD_NOT_FOUND = 126


class KorlixError(Exception):
    """An operation korlix did not carry out.

    ``code`` is the Win32 error code (``korlix.ERROR_NOT_READY``, ...),
    ``text`` says it in words, ``operation`` names the call that failed
    (None when there is nothing to add), and ``detail`` is what the code
    means for the C call that failed, with the driver's own words where it
    gave some ("" when there is nothing more to say).
    """

    def __init__(self, code: int, text: str, operation: Optional[str] = None, detail: str = "") -> None:
        """The error code, its words, the operation and the detail, as the
        class describes them."""
        super().__init__(code, text, operation)
        self.code = code
        self.text = text
        self.operation = operation
        self.detail = detail

    def __str__(self) -> str:
        where = f"{self.operation}: " if self.operation else ""
        more = f" [{self.detail}]" if self.detail else ""
        return f"{where}{self.text} (error {self.code}){more}"


class LibraryError(KorlixError):
    """The korlix C library could not be found or loaded."""
