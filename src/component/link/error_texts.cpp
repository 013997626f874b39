// Words for the Win32 errors a program of this component meets: what each
// means here and, where the program's user can mend it, what to do next.
// One table, for the component's programs, the C interface and korlix.

#include <Port_32.h>

#include <array>

namespace Port_32 {
namespace {

struct CodeWords {
  std::uint32_t code;
  const char* text;
};

namespace w = korlix::win32;

constexpr std::array kTexts{
    CodeWords{w::ERROR_SUCCESS, "ERROR_SUCCESS: no error"},
    CodeWords{w::ERROR_INVALID_FUNCTION, "ERROR_INVALID_FUNCTION: the driver does not know the request"},
    CodeWords{w::ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND: the driver file or its device is not there (put KORLIXHW.SYS "
                                       "in the Windows directory's System32\\drivers)"},
    CodeWords{w::ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND: a path does not exist: the driver's, or that of a "
                                       "file the call was to make"},
    CodeWords{w::ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED: access denied: installing and starting the driver takes an "
                                      "administrator, and opening it an administrator or a member of the group an "
                                      "administrator allowed (the SID in AllowedGroup under the KORLIXHW service's "
                                      "Parameters key: korlix driver allow GROUP shows how); a port outside those "
                                      "allowed is refused likewise"},
    CodeWords{w::ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE: the driver handle is not valid"},
    CodeWords{w::ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY: not enough memory"},
    CodeWords{w::ERROR_BAD_UNIT, "ERROR_BAD_UNIT: the device asked for is not there (for a disk: no drive "
                                 "answers at that index)"},
    CodeWords{w::ERROR_NOT_READY, "ERROR_NOT_READY: the driver link is not open"},
    CodeWords{w::ERROR_WRITE_FAULT, "ERROR_WRITE_FAULT: the waveform file is incomplete: it could not be written, "
                                    "or pin changes were lost between two calls on the object"},
    CodeWords{w::ERROR_GEN_FAILURE, "ERROR_GEN_FAILURE: the operation failed"},
    CodeWords{w::ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION: another program holds the device"},
    CodeWords{w::ERROR_NOT_SUPPORTED, "ERROR_NOT_SUPPORTED: this edition or platform does not offer the operation"},
    CodeWords{w::ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER: an argument is out of range or a pointer is null"},
    CodeWords{w::ERROR_CALL_NOT_IMPLEMENTED, "ERROR_CALL_NOT_IMPLEMENTED: the platform does not have this call"},
    CodeWords{w::ERROR_SEM_TIMEOUT, "ERROR_SEM_TIMEOUT: the device did not answer in time"},
    CodeWords{w::ERROR_INSUFFICIENT_BUFFER, "ERROR_INSUFFICIENT_BUFFER: the buffer is too small"},
    CodeWords{w::ERROR_BUSY, "ERROR_BUSY: the device is busy, or the object records a waveform already"},
    CodeWords{w::ERROR_BAD_EXE_FORMAT, "ERROR_BAD_EXE_FORMAT: the driver file is not a driver for this system (put the "
                                       "driver of Windows' own architecture, x64 on 64-bit Windows, in System32\\drivers)"},
    CodeWords{w::ERROR_INVALID_IMAGE_HASH, "ERROR_INVALID_IMAGE_HASH: Windows would not load the driver: it is not signed, "
                                           "or code integrity or memory integrity refused it (install the release's signed "
                                           "driver; a developer's machine may turn test signing on, see docs/windows.md)"},
    CodeWords{w::ERROR_DRIVER_BLOCKED, "ERROR_DRIVER_BLOCKED: Windows blocked the driver: this KORLIXHW.SYS is on its "
                                       "vulnerable-driver blocklist (use a release of the driver that is not; no setting "
                                       "of korlix lifts the block)"},
    CodeWords{w::ERROR_INVALID_DATA, "ERROR_INVALID_DATA: the driver does not start: a setting an administrator made for "
                                     "it cannot be read (Parameters\\AllowedGroup or Ports of its service, or "
                                     "/etc/korlix/ports); an administrator mends it"},
    CodeWords{w::ERROR_NOACCESS, "ERROR_NOACCESS: a buffer is not accessible"},
    CodeWords{w::ERROR_SERVICE_DISABLED, "ERROR_SERVICE_DISABLED: the driver service is disabled"},
    CodeWords{w::ERROR_SERVICE_DOES_NOT_EXIST, "ERROR_SERVICE_DOES_NOT_EXIST: the driver service is not installed"},
    CodeWords{w::ERROR_SERVICE_REQUEST_TIMEOUT, "ERROR_SERVICE_REQUEST_TIMEOUT: the driver service did not start in time"},
    CodeWords{w::ERROR_SERVICE_MARKED_FOR_DELETE, "ERROR_SERVICE_MARKED_FOR_DELETE: the driver service is being removed"},
    CodeWords{w::ERROR_IO_DEVICE, "ERROR_IO_DEVICE: the hardware refused the access"},
    CodeWords{w::ERROR_PRIVILEGE_NOT_HELD, "ERROR_PRIVILEGE_NOT_HELD: the process may not touch the ports (on Linux: "
                                           "run as root or give the program CAP_SYS_RAWIO)"},
};

}  // namespace

const char* ErrorText(korlix::win32::DWORD Code) noexcept {
  for (const CodeWords& entry : kTexts) {
    if (entry.code == Code) return entry.text;
  }
  return nullptr;
}

}  // namespace Port_32
