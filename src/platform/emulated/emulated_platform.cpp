#include <korlix/emulated/platform.h>

#include <cstring>

#include <korlix/machine/driver/protocol.h>

#include "call_text.h"

namespace korlix::emulated {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)

using machine::Source;

std::string describe(BOOL value) { return text::boolean(value); }
std::string describe(HANDLE value) { return text::handle(value); }
std::string describe(SC_HANDLE value) { return text::sc_handle(value); }

}  // namespace

EmulatedPlatform::EmulatedPlatform(const MachineConfig& config) : Board(config) {}

// The trap goes before the board it leads to.
EmulatedPlatform::~EmulatedPlatform() = default;

// One platform call: the fault plan may fail it before the emulated Windows
// sees it; either way it goes into the journal with its result.
template <class Result, class Call, class Describe>
Result EmulatedPlatform::journaled(const char* call, std::string args, Result failure, Call&& answer,
                                   Describe&& describe_result) {
  std::lock_guard lock(mutex_);
  if (const auto error = faults().check(call)) {
    windows().SetLastError(*error);
    journal().record(Source::platform, call, std::move(args), describe_result(failure) + ", " + text::error(*error),
                    *error, true, true);
    return failure;
  }
  const Result result = answer();
  const bool failed = result == failure;
  const DWORD error = failed ? windows().GetLastError() : ERROR_SUCCESS;
  std::string shown = describe_result(result);
  if (failed) shown += ", " + text::error(error);
  journal().record(Source::platform, call, std::move(args), std::move(shown), error, failed, false);
  return result;
}

DWORD EmulatedPlatform::GetVersion() {
  std::lock_guard lock(mutex_);
  const DWORD version = windows().GetVersion();
  journal().record(Source::platform, "GetVersion", "", text::hex(version, 8) + " (" +
                                                          std::string(windows().release().name) + ")");
  return version;
}

UINT EmulatedPlatform::GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return journaled<UINT>(
      "GetWindowsDirectoryA", "buffer, " + std::to_string(uSize), 0u,
      [&] { return windows().GetWindowsDirectoryA(lpBuffer, uSize); },
      [&](UINT n) {
        if (n == 0 || n >= uSize || lpBuffer == nullptr) return std::to_string(n);
        return std::to_string(n) + " " + text::string_arg(lpBuffer);
      });
}

HANDLE EmulatedPlatform::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  std::string args = text::string_arg(lpFileName) + ", " + text::file_access(dwDesiredAccess) + ", share " +
                     text::share_mode(dwShareMode) + ", " + text::disposition(dwCreationDisposition) + ", " +
                     text::file_flags(dwFlagsAndAttributes);
  return journaled<HANDLE>(
      "CreateFileA", std::move(args), invalid_handle_value(),
      [&] {
        return windows().CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                                    dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
      },
      [](HANDLE h) { return describe(h); });
}

BOOL EmulatedPlatform::CloseHandle(HANDLE hObject) {
  return journaled<BOOL>(
      "CloseHandle", text::handle(hObject), kFalse, [&] { return windows().CloseHandle(hObject); },
      [](BOOL b) { return describe(b); });
}

BOOL EmulatedPlatform::DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                       LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                                       LPOVERLAPPED lpOverlapped) {
  std::string args = text::handle(hDevice) + ", " +
                     text::control_code(windows().release().flavour, dwIoControlCode) + ", in " +
                     std::to_string(nInBufferSize) + ", out " + std::to_string(nOutBufferSize);
  return journaled<BOOL>(
      "DeviceIoControl", std::move(args), kFalse,
      [&] {
        return windows().DeviceIoControl(hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                                        nOutBufferSize, lpBytesReturned, lpOverlapped);
      },
      [&](BOOL b) {
        std::string shown = describe(b);
        if (b != 0 && lpBytesReturned != nullptr) shown += ", " + std::to_string(*lpBytesReturned) + " bytes";
        return shown;
      });
}

DWORD EmulatedPlatform::GetLastError() {
  std::lock_guard lock(mutex_);
  const DWORD error = windows().GetLastError();
  journal().record(Source::platform, "GetLastError", "", text::error(error));
  return error;
}

void EmulatedPlatform::SetLastError(DWORD dwErrCode) {
  std::lock_guard lock(mutex_);
  windows().SetLastError(dwErrCode);
}

void EmulatedPlatform::Sleep(DWORD dwMilliseconds) {
  {
    std::lock_guard lock(mutex_);
    journal().record(Source::platform, "Sleep", std::to_string(dwMilliseconds), "");
  }
  // Not under the lock: on a real-time clock other threads go on meanwhile.
  windows().Sleep(dwMilliseconds);
}

SC_HANDLE EmulatedPlatform::OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  std::string args = text::string_arg(lpMachineName) + ", " + text::string_arg(lpDatabaseName) + ", " +
                     text::sc_manager_access(dwDesiredAccess);
  return journaled<SC_HANDLE>(
      "OpenSCManagerA", std::move(args), nullptr,
      [&] { return windows().OpenSCManagerA(lpMachineName, lpDatabaseName, dwDesiredAccess); },
      [](SC_HANDLE h) { return describe(h); });
}

SC_HANDLE EmulatedPlatform::CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName,
                                           DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                           DWORD dwErrorControl, LPCSTR lpBinaryPathName, LPCSTR lpLoadOrderGroup,
                                           LPDWORD lpdwTagId, LPCSTR lpDependencies, LPCSTR lpServiceStartName,
                                           LPCSTR lpPassword) {
  std::string args = text::sc_handle(hSCManager) + ", " + text::string_arg(lpServiceName) + ", " +
                     text::string_arg(lpDisplayName) + ", " + text::service_access(dwDesiredAccess) + ", " +
                     text::service_type(dwServiceType) + ", " + text::start_type(dwStartType) + ", " +
                     text::error_control(dwErrorControl) + ", " + text::string_arg(lpBinaryPathName);
  return journaled<SC_HANDLE>(
      "CreateServiceA", std::move(args), nullptr,
      [&] {
        return windows().CreateServiceA(hSCManager, lpServiceName, lpDisplayName, dwDesiredAccess, dwServiceType,
                                       dwStartType, dwErrorControl, lpBinaryPathName, lpLoadOrderGroup, lpdwTagId,
                                       lpDependencies, lpServiceStartName, lpPassword);
      },
      [](SC_HANDLE h) { return describe(h); });
}

SC_HANDLE EmulatedPlatform::OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  std::string args = text::sc_handle(hSCManager) + ", " + text::string_arg(lpServiceName) + ", " +
                     text::service_access(dwDesiredAccess);
  return journaled<SC_HANDLE>(
      "OpenServiceA", std::move(args), nullptr,
      [&] { return windows().OpenServiceA(hSCManager, lpServiceName, dwDesiredAccess); },
      [](SC_HANDLE h) { return describe(h); });
}

BOOL EmulatedPlatform::StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors) {
  return journaled<BOOL>(
      "StartServiceA", text::sc_handle(hService) + ", " + std::to_string(dwNumServiceArgs) + ", NULL", kFalse,
      [&] { return windows().StartServiceA(hService, dwNumServiceArgs, lpServiceArgVectors); },
      [](BOOL b) { return describe(b); });
}

BOOL EmulatedPlatform::ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  return journaled<BOOL>(
      "ControlService", text::sc_handle(hService) + ", " + text::service_control(dwControl), kFalse,
      [&] { return windows().ControlService(hService, dwControl, lpServiceStatus); },
      [](BOOL b) { return describe(b); });
}

BOOL EmulatedPlatform::DeleteService(SC_HANDLE hService) {
  return journaled<BOOL>(
      "DeleteService", text::sc_handle(hService), kFalse, [&] { return windows().DeleteService(hService); },
      [](BOOL b) { return describe(b); });
}

BOOL EmulatedPlatform::CloseServiceHandle(SC_HANDLE hSCObject) {
  return journaled<BOOL>(
      "CloseServiceHandle", text::sc_handle(hSCObject), kFalse,
      [&] { return windows().CloseServiceHandle(hSCObject); }, [](BOOL b) { return describe(b); });
}

}  // namespace korlix::emulated

namespace korlix::emulated {
namespace {

machine::Width width_of(unsigned bytes) {
  return bytes == 1 ? machine::Width::byte : bytes == 2 ? machine::Width::word : machine::Width::dword;
}

const char* register_name(unsigned width) { return width == 1 ? "AL" : width == 2 ? "AX" : "EAX"; }
const char* string_suffix(unsigned width) { return width == 1 ? "B" : width == 2 ? "W" : "D"; }

}  // namespace

bool EmulatedPlatform::perform_trapped(platform::TrappedPortInstruction& t) {
  using Kind = platform::TrappedPortInstruction::Kind;
  std::lock_guard lock(mutex_);
  machine::PortBus& bus = pc().bus();
  const machine::Width width = width_of(t.width);
  const std::string port = "port " + text::hex(t.port, 4);
  switch (t.kind) {
    case Kind::in:
      t.value = bus.read(t.port, width);
      journal().record(Source::cpu, std::string("IN ") + register_name(t.width), port, text::hex(t.value, 2 * static_cast<int>(t.width)));
      return true;
    case Kind::out:
      bus.write(t.port, width, t.value);
      journal().record(Source::cpu, std::string("OUT ") + register_name(t.width),
                      port + ", value " + text::hex(t.value, 2 * static_cast<int>(t.width)), "done");
      return true;
    case Kind::ins:
    case Kind::outs: {
      // The elements are walked as the processor walks them, upwards or
      // downwards from the first; each is the host's little-endian bytes.
      auto* element = static_cast<std::uint8_t*>(t.buffer);
      const std::ptrdiff_t step = t.descending ? -static_cast<std::ptrdiff_t>(t.width) : static_cast<std::ptrdiff_t>(t.width);
      for (std::size_t i = 0; i < t.count; ++i, element += step) {
        std::uint32_t value = 0;
        if (t.kind == Kind::ins) {
          value = bus.read(t.port, width);
          std::memcpy(element, &value, t.width);
        } else {
          std::memcpy(&value, element, t.width);
          bus.write(t.port, width, value);
        }
      }
      const std::string name = std::string("REP ") + (t.kind == Kind::ins ? "INS" : "OUTS") + string_suffix(t.width);
      journal().record(Source::cpu, name, port + ", " + std::to_string(t.count) + " element(s)", "done");
      return true;
    }
  }
  return false;
}

}  // namespace korlix::emulated
