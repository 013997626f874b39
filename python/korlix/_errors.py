"""KorlixError and the Win32 error codes korlix reports."""

from __future__ import annotations

from typing import Optional

ERROR_SUCCESS = 0
ERROR_FILE_NOT_FOUND = 2
ERROR_ACCESS_DENIED = 5
ERROR_INVALID_DATA = 13
ERROR_NOT_ENOUGH_MEMORY = 8
ERROR_BAD_UNIT = 20
ERROR_NOT_READY = 21
ERROR_GEN_FAILURE = 31
ERROR_NOT_SUPPORTED = 50
ERROR_INVALID_PARAMETER = 87
ERROR_INSUFFICIENT_BUFFER = 122
# Loading the library: Windows answers these for a DLL that is not there and
# for one of the other bitness, and the package gives the same on every
# system.
ERROR_MOD_NOT_FOUND = 126
ERROR_BAD_EXE_FORMAT = 193
ERROR_INVALID_IMAGE_HASH = 577
ERROR_DRIVER_BLOCKED = 1275
ERROR_IO_DEVICE = 1117
ERROR_PRIVILEGE_NOT_HELD = 1314


class KorlixError(Exception):
    """An operation korlix did not carry out.

    ``code`` is the Win32 error code (``korlix.ERROR_NOT_READY``, ...),
    ``text`` says it in words, and ``operation`` names the call that failed
    (None when there is nothing to add).
    """

    def __init__(self, code: int, text: str, operation: Optional[str] = None) -> None:
        super().__init__(code, text, operation)
        self.code = code
        self.text = text
        self.operation = operation

    def __str__(self) -> str:
        where = f"{self.operation}: " if self.operation else ""
        return f"{where}{self.text} (error {self.code})"


class LibraryError(KorlixError):
    """The korlix C library could not be found or loaded."""
