// Error texts: the symbolic name the Win32 surface knows and what it means
// for a caller of the C interface, from one table.

#include "error_text.h"

#include <array>

#include <korlix/win32/types.h>

namespace korlix::capi {
namespace {

struct ErrorText {
  std::uint32_t code;
  const char* text;
};

namespace w = korlix::win32;

constexpr std::array kTexts{
    ErrorText{w::ERROR_SUCCESS, "ERROR_SUCCESS: no error"},
    ErrorText{w::ERROR_INVALID_FUNCTION, "ERROR_INVALID_FUNCTION: the driver does not know the request"},
    ErrorText{w::ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND: the driver file or its device is not there (put KORLIXHW.SYS "
                                       "in the Windows directory's System32\\drivers)"},
    ErrorText{w::ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND: the driver's path does not exist"},
    ErrorText{w::ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED: access denied: installing and starting the driver takes an "
                                      "administrator, and opening it an administrator or a member of the group an "
                                      "administrator allowed (the SID in AllowedGroup under the KORLIXHW service's "
                                      "Parameters key); a port outside those allowed is refused likewise"},
    ErrorText{w::ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE: the driver handle is not valid"},
    ErrorText{w::ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY: not enough memory"},
    ErrorText{w::ERROR_BAD_UNIT, "ERROR_BAD_UNIT: the driver may not touch that port or device"},
    ErrorText{w::ERROR_NOT_READY, "ERROR_NOT_READY: the driver link is not open"},
    ErrorText{w::ERROR_WRITE_FAULT, "ERROR_WRITE_FAULT: the waveform file is incomplete: it could not be written, "
                                    "or pin changes were lost between two calls on the object"},
    ErrorText{w::ERROR_GEN_FAILURE, "ERROR_GEN_FAILURE: the operation failed"},
    ErrorText{w::ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION: another program holds the device"},
    ErrorText{w::ERROR_NOT_SUPPORTED, "ERROR_NOT_SUPPORTED: this edition or platform does not offer the operation"},
    ErrorText{w::ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER: an argument is out of range or a pointer is null"},
    ErrorText{w::ERROR_CALL_NOT_IMPLEMENTED, "ERROR_CALL_NOT_IMPLEMENTED: the platform does not have this call"},
    ErrorText{w::ERROR_SEM_TIMEOUT, "ERROR_SEM_TIMEOUT: the device did not answer in time"},
    ErrorText{w::ERROR_INSUFFICIENT_BUFFER, "ERROR_INSUFFICIENT_BUFFER: the buffer is too small"},
    ErrorText{w::ERROR_BUSY, "ERROR_BUSY: the device is busy, or the object records a waveform already"},
    ErrorText{w::ERROR_BAD_EXE_FORMAT, "ERROR_BAD_EXE_FORMAT: the driver file is not a driver for this system (put the "
                                       "driver of Windows' own architecture, x64 on 64-bit Windows, in System32\\drivers)"},
    ErrorText{w::ERROR_INVALID_IMAGE_HASH, "ERROR_INVALID_IMAGE_HASH: Windows would not load the driver: it is not signed, "
                                           "or code integrity or memory integrity refused it (install the release's signed "
                                           "driver; a developer's machine may turn test signing on, see the README)"},
    ErrorText{w::ERROR_DRIVER_BLOCKED, "ERROR_DRIVER_BLOCKED: Windows blocked the driver: this KORLIXHW.SYS is on its "
                                       "vulnerable-driver blocklist (use a release of the driver that is not; no setting "
                                       "of korlix lifts the block)"},
    ErrorText{w::ERROR_INVALID_DATA, "ERROR_INVALID_DATA: the driver does not start: a setting an administrator made for "
                                     "it cannot be read (Parameters\\AllowedGroup or Ports of its service, or "
                                     "/etc/korlix/ports); an administrator mends it"},
    ErrorText{w::ERROR_NOACCESS, "ERROR_NOACCESS: a buffer is not accessible"},
    ErrorText{w::ERROR_SERVICE_DISABLED, "ERROR_SERVICE_DISABLED: the driver service is disabled"},
    ErrorText{w::ERROR_SERVICE_DOES_NOT_EXIST, "ERROR_SERVICE_DOES_NOT_EXIST: the driver service is not installed"},
    ErrorText{w::ERROR_SERVICE_REQUEST_TIMEOUT, "ERROR_SERVICE_REQUEST_TIMEOUT: the driver service did not start in time"},
    ErrorText{w::ERROR_SERVICE_MARKED_FOR_DELETE, "ERROR_SERVICE_MARKED_FOR_DELETE: the driver service is being removed"},
    ErrorText{w::ERROR_IO_DEVICE, "ERROR_IO_DEVICE: the hardware refused the access"},
    ErrorText{w::ERROR_PRIVILEGE_NOT_HELD, "ERROR_PRIVILEGE_NOT_HELD: the process may not touch the ports (on Linux: "
                                           "run as root or give the program CAP_SYS_RAWIO)"},
};

// A code without words of its own: its symbolic name where the Win32 surface
// knows one; otherwise a static text (a formatted number would need storage
// that outlives the call).
const char* fallback_text(std::uint32_t code) noexcept {
  const char* name = w::error_name(code);
  if (name[0] != '\0') return name;
  return "an error this library has no words for (see korlix_last_error for its number)";
}

}  // namespace

const char* error_text(std::uint32_t code) noexcept {
  for (const ErrorText& entry : kTexts) {
    if (entry.code == code) return entry.text;
  }
  return fallback_text(code);
}

}  // namespace korlix::capi
