#include <korlix/in_process/in_process_platform.h>

#include <cstring>
#include <mutex>

#include "call_text.h"
#include "korlixhw_image.h"

namespace korlix::in_process {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)

using machine::Source;

std::string describe(BOOL value) { return text::boolean(value); }
std::string describe(HANDLE value) { return text::handle(value); }
std::string describe(SC_HANDLE value) { return text::sc_handle(value); }

constexpr std::uint64_t kNoBytesReturned = ~std::uint64_t{0};

// values: handle, control code, input size, output size, bytes returned
// (kNoBytesReturned when not told), the Windows flavour
void format_device_io_control(const machine::JournalEntry& entry, machine::JournalText& out) {
  const auto& v = entry.values;
  const auto flavour = static_cast<Flavour>(v[5]);
  out.call = "DeviceIoControl";
  out.args = text::handle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v[0]))) + ", " +  // NOLINT
             text::control_code(flavour, static_cast<DWORD>(v[1])) + ", in " + std::to_string(v[2]) + ", out " +
             std::to_string(v[3]);
  out.result = describe(entry.failed ? kFalse : kTrue);
  if (!entry.failed && v[4] != kNoBytesReturned) out.result += ", " + std::to_string(v[4]) + " bytes";
  if (entry.failed) out.result += ", " + text::error(entry.error);
}

}  // namespace

// The journal, the fault plan, the parallel ports' pin logs and the
// printer's paper are read and changed under the platform's lock, as they
// are recorded and checked.
InProcessPlatform::InProcessPlatform(const machine::MachineConfig& config) : Board(config) {
  journal().guard_with(&lock_);
  faults().guard_with(&lock_);
  guard_observers(&lock_);
}

// The driver goes before the hardware it drives, the trap before the board
// it leads to, and the lock before the journal and fault plan it guards.
InProcessPlatform::~InProcessPlatform() {
  remove_driver();
  journal().guard_with(nullptr);
  faults().guard_with(nullptr);
  guard_observers(nullptr);
}

void InProcessPlatform::guard_observers(machine::Guard* guard) noexcept {
  for (int n = 1; n <= 3; ++n) {
    if (machine::ParallelPort* port = parallel_port(n)) port->guard_with(guard);
  }
  if (machine::Printer* paper = printer()) paper->guard_with(guard);
}

void InProcessPlatform::install_driver(korlixhw::Hardware& hardware, std::optional<HomeRules> rules) {
  std::lock_guard guard(lock_);
  image_ = std::make_unique<KorlixhwImage>(hardware, journal(), faults(), std::move(rules));
  windows().set_driver_image(image_.get());
}

void InProcessPlatform::remove_driver() noexcept {
  std::lock_guard guard(lock_);
  windows().set_driver_image(nullptr);
  image_.reset();
}

// One platform call: the fault plan may fail it before the emulated Windows
// sees it; either way `record` journals it with its result, the error it
// left, whether the failure was injected and the journal's last sequence
// number from before the call.
template <class Result, class Call, class Record>
Result InProcessPlatform::answered(const char* call, Result failure, Call&& answer, Record&& record) {
  std::lock_guard guard(lock_);
  const std::uint64_t since = journal().last_sequence_held();
  Result result = failure;
  DWORD error = ERROR_SUCCESS;
  bool injected = false;
  if (const auto fault = faults().check_platform_call(call)) {
    windows().SetLastError(*fault);
    error = *fault;
    injected = true;
  } else {
    result = answer();
    if (result == failure) error = windows().GetLastError();
  }
  // Recorded from one place, so that `record` is inlined here.
  record(result, error, injected, since);
  return result;
}

// A call journaled as text: its arguments as given, its result as
// `describe_result` spells it, with the error on failure.
template <class Result, class Call, class Describe>
Result InProcessPlatform::journaled(const char* call, std::string args, Result failure, Call&& answer,
                                   Describe&& describe_result) {
  return answered(call, failure, answer, [&](Result result, DWORD error, bool injected, std::uint64_t) {
    const bool failed = result == failure;
    std::string shown = describe_result(result);
    if (failed) shown += ", " + text::error(error);
    journal().record(Source::platform, call, std::move(args), std::move(shown), error, failed, injected);
  });
}

DWORD InProcessPlatform::GetVersion() {
  std::lock_guard guard(lock_);
  const DWORD version = windows().GetVersion();
  journal().record(Source::platform, "GetVersion", "", text::hex(version, 8) + " (" +
                                                          std::string(windows().release().name) + ")");
  return version;
}

UINT InProcessPlatform::GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return journaled<UINT>(
      "GetWindowsDirectoryA", "buffer, " + std::to_string(uSize), 0u,
      [&] { return windows().GetWindowsDirectoryA(lpBuffer, uSize); },
      [&](UINT n) {
        if (n == 0 || n >= uSize || lpBuffer == nullptr) return std::to_string(n);
        return std::to_string(n) + " " + text::string_arg(lpBuffer);
      });
}

HANDLE InProcessPlatform::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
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

BOOL InProcessPlatform::CloseHandle(HANDLE hObject) {
  return journaled<BOOL>(
      "CloseHandle", text::handle(hObject), kFalse, [&] { return windows().CloseHandle(hObject); },
      [](BOOL b) { return describe(b); });
}

BOOL InProcessPlatform::DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                       LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                                       LPOVERLAPPED lpOverlapped) {
  // Every port request comes this way: it is journaled as numbers, and the
  // text made only when somebody reads it.
  return answered(
      "DeviceIoControl", kFalse,
      [&] {
        return windows().DeviceIoControl(hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                                         nOutBufferSize, lpBytesReturned, lpOverlapped);
      },
      [&](BOOL result, DWORD error, bool injected, std::uint64_t since) {
        const bool failed = result == kFalse;
        const std::uint64_t returned =
            !failed && lpBytesReturned != nullptr ? std::uint64_t{*lpBytesReturned} : kNoBytesReturned;
        const auto flavour = static_cast<std::uint64_t>(windows().release().flavour);
        // The request's entry takes the time of the driver's last for it.
        journal().record_closing_in_place(Source::platform, since, [&](machine::JournalRecord& r) {
          r.format = format_device_io_control;
          r.values[0] = reinterpret_cast<std::uintptr_t>(hDevice);
          r.values[1] = dwIoControlCode;
          r.values[2] = nInBufferSize;
          r.values[3] = nOutBufferSize;
          r.values[4] = returned;
          r.values[5] = flavour;
          r.error = error;
          r.failed = failed;
          r.injected = injected;
        });
      });
}

DWORD InProcessPlatform::GetLastError() {
  std::lock_guard guard(lock_);
  const DWORD error = windows().GetLastError();
  journal().record(Source::platform, "GetLastError", "", text::error(error));
  return error;
}

void InProcessPlatform::SetLastError(DWORD dwErrCode) {
  std::lock_guard guard(lock_);
  windows().SetLastError(dwErrCode);
}

void InProcessPlatform::Sleep(DWORD dwMilliseconds) {
  std::unique_lock guard(lock_);
  journal().record(Source::platform, "Sleep", std::to_string(dwMilliseconds), "");
  // A virtual clock is machine state like any other and moves under the
  // lock; a real-time one sleeps without it, so that other threads go on
  // meanwhile.
  if (!clock().is_virtual()) guard.unlock();
  windows().Sleep(dwMilliseconds);
}

// Ten million counts a second, as Windows commonly reports. Not journaled:
// a reading changes nothing, and a wait that polls the counter would fill
// the journal.
namespace {
constexpr std::int64_t kCountsPerUs = 10;
}  // namespace

BOOL InProcessPlatform::QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (lpPerformanceCount == nullptr) {
    windows().SetLastError(win32::ERROR_INVALID_PARAMETER);
    return kFalse;
  }
  std::lock_guard guard(lock_);
  if (clock().is_virtual()) clock().advance_us(1);
  lpPerformanceCount->QuadPart = static_cast<std::int64_t>(clock().now_us()) * kCountsPerUs;
  return kTrue;
}

BOOL InProcessPlatform::QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (lpFrequency == nullptr) {
    windows().SetLastError(win32::ERROR_INVALID_PARAMETER);
    return kFalse;
  }
  lpFrequency->QuadPart = kCountsPerUs * 1000000;
  return kTrue;
}

SC_HANDLE InProcessPlatform::OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  std::string args = text::string_arg(lpMachineName) + ", " + text::string_arg(lpDatabaseName) + ", " +
                     text::sc_manager_access(dwDesiredAccess);
  return journaled<SC_HANDLE>(
      "OpenSCManagerA", std::move(args), nullptr,
      [&] { return windows().OpenSCManagerA(lpMachineName, lpDatabaseName, dwDesiredAccess); },
      [](SC_HANDLE h) { return describe(h); });
}

SC_HANDLE InProcessPlatform::CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName,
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

SC_HANDLE InProcessPlatform::OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  std::string args = text::sc_handle(hSCManager) + ", " + text::string_arg(lpServiceName) + ", " +
                     text::service_access(dwDesiredAccess);
  return journaled<SC_HANDLE>(
      "OpenServiceA", std::move(args), nullptr,
      [&] { return windows().OpenServiceA(hSCManager, lpServiceName, dwDesiredAccess); },
      [](SC_HANDLE h) { return describe(h); });
}

BOOL InProcessPlatform::StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors) {
  return journaled<BOOL>(
      "StartServiceA", text::sc_handle(hService) + ", " + std::to_string(dwNumServiceArgs) + ", NULL", kFalse,
      [&] { return windows().StartServiceA(hService, dwNumServiceArgs, lpServiceArgVectors); },
      [](BOOL b) { return describe(b); });
}

BOOL InProcessPlatform::ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  return journaled<BOOL>(
      "ControlService", text::sc_handle(hService) + ", " + text::service_control(dwControl), kFalse,
      [&] { return windows().ControlService(hService, dwControl, lpServiceStatus); },
      [](BOOL b) { return describe(b); });
}

BOOL InProcessPlatform::DeleteService(SC_HANDLE hService) {
  return journaled<BOOL>(
      "DeleteService", text::sc_handle(hService), kFalse, [&] { return windows().DeleteService(hService); },
      [](BOOL b) { return describe(b); });
}

BOOL InProcessPlatform::CloseServiceHandle(SC_HANDLE hSCObject) {
  return journaled<BOOL>(
      "CloseServiceHandle", text::sc_handle(hSCObject), kFalse,
      [&] { return windows().CloseServiceHandle(hSCObject); }, [](BOOL b) { return describe(b); });
}

}  // namespace korlix::in_process
