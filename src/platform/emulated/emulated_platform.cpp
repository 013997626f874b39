#include <korlix/emulated/platform.h>

#include <cstring>
#include <mutex>
#include <optional>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <korlix/machine/driver/protocol.h>
#include <korlix/platform/trapped_instruction.h>

#include "call_text.h"

namespace korlix::emulated {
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
  const auto flavour = static_cast<machine::Flavour>(v[5]);
  out.call = "DeviceIoControl";
  out.args = text::handle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v[0]))) + ", " +  // NOLINT
             text::control_code(flavour, static_cast<DWORD>(v[1])) + ", in " + std::to_string(v[2]) + ", out " +
             std::to_string(v[3]);
  out.result = describe(entry.failed ? kFalse : kTrue);
  if (!entry.failed && v[4] != kNoBytesReturned) out.result += ", " + std::to_string(v[4]) + " bytes";
  if (entry.failed) out.result += ", " + text::error(entry.error);
}

const char* register_name(unsigned width) { return width == 1 ? "AL" : width == 2 ? "AX" : "EAX"; }
const char* string_suffix(unsigned width) { return width == 1 ? "B" : width == 2 ? "W" : "D"; }

// values: port, width in bytes, value, element count (string forms); the
// entry's name is the instruction's
void format_port_instruction(const machine::JournalEntry& entry, machine::JournalText& out) {
  const auto& v = entry.values;
  const auto width = static_cast<unsigned>(v[1]);
  const std::string port = "port " + text::hex(v[0], 4);
  const std::string_view name = entry.name;
  if (name == "IN") {
    out.call = std::string("IN ") + register_name(width);
    out.args = port;
    out.result = text::hex(v[2], 2 * static_cast<int>(width));
  } else if (name == "OUT") {
    out.call = std::string("OUT ") + register_name(width);
    out.args = port + ", value " + text::hex(v[2], 2 * static_cast<int>(width));
    out.result = "done";
  } else {
    out.call = std::string("REP ") + entry.name + string_suffix(width);
    out.args = port + ", " + std::to_string(v[3]) + " element(s)";
    out.result = "done";
  }
}

}  // namespace

// The journal and the fault plan are read and changed under the platform's
// lock, as they are recorded and checked.
EmulatedPlatform::EmulatedPlatform(const MachineConfig& config) : Board(config) {
  journal().guard_with(&lock_);
  faults().guard_with(&lock_);
}

// The trap goes before the board it leads to, and the lock before the
// journal and fault plan it guards.
EmulatedPlatform::~EmulatedPlatform() {
  journal().guard_with(nullptr);
  faults().guard_with(nullptr);
}

// One platform call: the fault plan may fail it before the emulated Windows
// sees it; either way `record` journals it with its result, the error it
// left and whether the failure was injected.
template <class Result, class Call, class Record>
Result EmulatedPlatform::answered(const char* call, Result failure, Call&& answer, Record&& record) {
  std::lock_guard guard(lock_);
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
  record(result, error, injected);
  return result;
}

// A call journaled as text: its arguments as given, its result as
// `describe_result` spells it, with the error on failure.
template <class Result, class Call, class Describe>
Result EmulatedPlatform::journaled(const char* call, std::string args, Result failure, Call&& answer,
                                   Describe&& describe_result) {
  return answered(call, failure, answer, [&](Result result, DWORD error, bool injected) {
    const bool failed = result == failure;
    std::string shown = describe_result(result);
    if (failed) shown += ", " + text::error(error);
    journal().record(Source::platform, call, std::move(args), std::move(shown), error, failed, injected);
  });
}

DWORD EmulatedPlatform::GetVersion() {
  std::lock_guard guard(lock_);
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
  // Every port request comes this way: it is journaled as numbers, and the
  // text made only when somebody reads it.
  return answered(
      "DeviceIoControl", kFalse,
      [&] {
        return windows().DeviceIoControl(hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                                         nOutBufferSize, lpBytesReturned, lpOverlapped);
      },
      [&](BOOL result, DWORD error, bool injected) {
        const bool failed = result == kFalse;
        const std::uint64_t returned =
            !failed && lpBytesReturned != nullptr ? std::uint64_t{*lpBytesReturned} : kNoBytesReturned;
        const auto flavour = static_cast<std::uint64_t>(windows().release().flavour);
        journal().record_in_place(Source::platform, [&](machine::JournalRecord& r) {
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

DWORD EmulatedPlatform::GetLastError() {
  std::lock_guard guard(lock_);
  const DWORD error = windows().GetLastError();
  journal().record(Source::platform, "GetLastError", "", text::error(error));
  return error;
}

void EmulatedPlatform::SetLastError(DWORD dwErrCode) {
  std::lock_guard guard(lock_);
  windows().SetLastError(dwErrCode);
}

void EmulatedPlatform::Sleep(DWORD dwMilliseconds) {
  std::unique_lock guard(lock_);
  journal().record(Source::platform, "Sleep", std::to_string(dwMilliseconds), "");
  // A virtual clock is machine state like any other and moves under the
  // lock; a real-time one sleeps without it, so that other threads go on
  // meanwhile.
  if (!clock().is_virtual()) guard.unlock();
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

// Said with write(), which may run in a signal handler: the instruction
// then faults on, and without this the program would die with no word why.
void tell_interrupted_call() noexcept {
  static constexpr char kMessage[] =
      "korlix: a port instruction ran in a signal handler that interrupted this thread's own call to the "
      "platform (a driver request, perhaps), or waited over a second for another thread's; it cannot be "
      "performed on a machine in mid-change. Block the signal around driver requests, or use the direct "
      "path for both.\n";
#if defined(_WIN32)
  [[maybe_unused]] const int n = _write(2, kMessage, sizeof kMessage - 1);
#else
  [[maybe_unused]] const ssize_t n = write(2, kMessage, sizeof kMessage - 1);
#endif
}

}  // namespace

bool EmulatedPlatform::perform_trapped(platform::TrappedPortInstruction& t) {
  using Kind = platform::TrappedPortInstruction::Kind;
  if (!lock_.lock_from_trap()) {
    tell_interrupted_call();
    return false;
  }
  std::lock_guard guard(lock_, std::adopt_lock);
  // In a signal handler the journal takes the entry without allocating and
  // tells its sinks later; elsewhere it goes as any call's does.
  std::optional<machine::Journal::Quiet> quiet;
  if (t.in_signal_handler) quiet.emplace(journal());
  machine::PortBus& bus = pc().bus();
  platform::perform(
      t, [&](std::uint16_t port, unsigned width) { return bus.read(port, width_of(width)); },
      [&](std::uint16_t port, unsigned width, std::uint32_t value) { bus.write(port, width_of(width), value); });
  const bool string_form = t.kind == Kind::ins || t.kind == Kind::outs;
  const char* name = t.kind == Kind::in ? "IN" : t.kind == Kind::out ? "OUT" : t.kind == Kind::ins ? "INS" : "OUTS";
  journal().record(Source::cpu, {.format = format_port_instruction,
                                 .name = name,
                                 .values = {t.port, t.width, string_form ? 0u : t.value, string_form ? t.count : 1u}});
  return true;
}

}  // namespace korlix::emulated
