#include <korlix/emulated/platform.h>

#include <cstring>

#include <korlix/machine/driver/protocol.h>

#include "call_text.h"

namespace korlix::emulated {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)

using machine::Source;

std::unique_ptr<machine::Clock> make_clock(bool real_time) {
  if (real_time) return std::make_unique<machine::RealClock>();
  return std::make_unique<machine::VirtualClock>();
}

std::string describe(BOOL value) { return text::boolean(value); }
std::string describe(HANDLE value) { return text::handle(value); }
std::string describe(SC_HANDLE value) { return text::sc_handle(value); }

}  // namespace

EmulatedPlatform::EmulatedPlatform(const MachineConfig& config)
    : config_(config),
      clock_(make_clock(config.real_time)),
      journal_(*clock_, config.journal_capacity),
      pc_(&journal_, clock_.get()),
      windows_(config.windows, pc_, *clock_, journal_, faults_) {
  machine::set_lpt_table(pc_.memory(), config_.lpt_table);
  if (config_.devices.cmos_rtc) {
    cmos_rtc_ = &pc_.add_device({machine::cmos_rtc::kDefaultBase, machine::cmos_rtc::kPortCount, machine::Width::byte},
                                std::make_unique<machine::CmosRtc>(*clock_, &journal_));
  }
  if (config_.devices.fifo_card) {
    fifo_card_ = &pc_.add_device({machine::fifo_card::kDefaultBase, machine::fifo_card::kPortCount, machine::Width::dword},
                                 std::make_unique<machine::FifoCard>(&journal_));
  }
  if (config_.devices.parallel_ports) add_parallel_ports();
  add_ata_channels();
  if (config_.devices.keyboard_controller) {
    namespace kbc = machine::keyboard_controller;
    keyboard_controller_ = &pc_.add_device({kbc::kDataPort, kbc::kPortCount, machine::Width::byte},
                                           std::make_unique<machine::KeyboardController>(&journal_));
    pc_.bus().attach({kbc::kCommandPort, kbc::kPortCount, machine::Width::byte}, keyboard_controller_->command_port());
  }
}

void EmulatedPlatform::add_ata_channels() {
  namespace ata = machine::ata_disk;
  constexpr std::uint16_t kBases[] = {ata::kPrimaryBase, ata::kSecondaryBase};
  constexpr std::uint16_t kControls[] = {ata::kPrimaryControl, ata::kSecondaryControl};
  for (std::size_t c = 0; c < 2; ++c) {
    const auto& master = config_.devices.disks[2 * c];
    const auto& slave = config_.devices.disks[2 * c + 1];
    if (!master && !slave) continue;  // an empty channel: nothing answers there
    auto channel = std::make_unique<machine::AtaChannel>("ide" + std::to_string(c), &journal_);
    if (master) channel->attach(0, *master);
    if (slave) channel->attach(1, *slave);
    ata_channels_[c] = &pc_.add_device({kBases[c], ata::kPortCount, machine::Width::dword}, std::move(channel));
    pc_.bus().attach({kControls[c], ata::kControlPortCount, machine::Width::byte}, ata_channels_[c]->control_port());
  }
}

machine::AtaChannel* EmulatedPlatform::ata_channel(int n) noexcept {
  return (n == 0 || n == 1) ? ata_channels_[static_cast<std::size_t>(n)] : nullptr;
}

void EmulatedPlatform::add_parallel_ports() {
  for (std::size_t i = 0; i < config_.lpt_table.size(); ++i) {
    const std::uint16_t base = config_.lpt_table[i];
    // A table entry is only an address; a port goes where three free ports fit.
    if (base == 0 || base > 0xFFFF - machine::parallel_port::kPortCount + 1) continue;
    bool free = true;
    for (std::uint16_t p = 0; p < machine::parallel_port::kPortCount; ++p) {
      if (pc_.bus().device_at(static_cast<std::uint16_t>(base + p)) != nullptr) free = false;
    }
    if (!free) continue;
    parallel_ports_[i] =
        &pc_.add_device({base, machine::parallel_port::kPortCount, machine::Width::byte},
                        std::make_unique<machine::ParallelPort>("lpt" + std::to_string(i + 1), *clock_, &journal_));
  }
  const PrinterConfig& p = config_.devices.printer;
  if (!p.attached || parallel_ports_[0] == nullptr) return;
  printer_ = std::make_unique<machine::Printer>(*clock_, &journal_, p.timing);
  printer_->set_online(p.online);
  printer_->set_paper_out(p.paper_out);
  printer_->set_error(p.error);
  printer_->set_paper_capacity(p.paper_capacity);
  parallel_ports_[0]->attach(printer_.get());
}

machine::ParallelPort* EmulatedPlatform::parallel_port(int n) noexcept {
  return (n >= 1 && n <= 3) ? parallel_ports_[static_cast<std::size_t>(n - 1)] : nullptr;
}

EmulatedPlatform::~EmulatedPlatform() {
  // The port must not keep pointing at the printer while both go.
  if (parallel_ports_[0] != nullptr) parallel_ports_[0]->attach(nullptr);
}


// One platform call: the fault plan may fail it before the emulated Windows
// sees it; either way it goes into the journal with its result.
template <class Result, class Call, class Describe>
Result EmulatedPlatform::journaled(const char* call, std::string args, Result failure, Call&& answer,
                                   Describe&& describe_result) {
  std::lock_guard lock(mutex_);
  if (const auto error = faults_.check(call)) {
    windows_.SetLastError(*error);
    journal_.record(Source::platform, call, std::move(args), describe_result(failure) + ", " + text::error(*error),
                    *error, true, true);
    return failure;
  }
  const Result result = answer();
  const bool failed = result == failure;
  const DWORD error = failed ? windows_.GetLastError() : ERROR_SUCCESS;
  std::string shown = describe_result(result);
  if (failed) shown += ", " + text::error(error);
  journal_.record(Source::platform, call, std::move(args), std::move(shown), error, failed, false);
  return result;
}

DWORD EmulatedPlatform::GetVersion() {
  std::lock_guard lock(mutex_);
  const DWORD version = windows_.GetVersion();
  journal_.record(Source::platform, "GetVersion", "", text::hex(version, 8) + " (" +
                                                          std::string(windows_.release().name) + ")");
  return version;
}

UINT EmulatedPlatform::GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return journaled<UINT>(
      "GetWindowsDirectoryA", "buffer, " + std::to_string(uSize), 0u,
      [&] { return windows_.GetWindowsDirectoryA(lpBuffer, uSize); },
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
        return windows_.CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                                    dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
      },
      [](HANDLE h) { return describe(h); });
}

BOOL EmulatedPlatform::CloseHandle(HANDLE hObject) {
  return journaled<BOOL>(
      "CloseHandle", text::handle(hObject), kFalse, [&] { return windows_.CloseHandle(hObject); },
      [](BOOL b) { return describe(b); });
}

BOOL EmulatedPlatform::DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                       LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                                       LPOVERLAPPED lpOverlapped) {
  std::string args = text::handle(hDevice) + ", " +
                     text::control_code(windows_.release().flavour, dwIoControlCode) + ", in " +
                     std::to_string(nInBufferSize) + ", out " + std::to_string(nOutBufferSize);
  return journaled<BOOL>(
      "DeviceIoControl", std::move(args), kFalse,
      [&] {
        return windows_.DeviceIoControl(hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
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
  const DWORD error = windows_.GetLastError();
  journal_.record(Source::platform, "GetLastError", "", text::error(error));
  return error;
}

void EmulatedPlatform::SetLastError(DWORD dwErrCode) {
  std::lock_guard lock(mutex_);
  windows_.SetLastError(dwErrCode);
}

void EmulatedPlatform::Sleep(DWORD dwMilliseconds) {
  {
    std::lock_guard lock(mutex_);
    journal_.record(Source::platform, "Sleep", std::to_string(dwMilliseconds), "");
  }
  // Not under the lock: on a real-time clock other threads go on meanwhile.
  windows_.Sleep(dwMilliseconds);
}

SC_HANDLE EmulatedPlatform::OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  std::string args = text::string_arg(lpMachineName) + ", " + text::string_arg(lpDatabaseName) + ", " +
                     text::sc_manager_access(dwDesiredAccess);
  return journaled<SC_HANDLE>(
      "OpenSCManagerA", std::move(args), nullptr,
      [&] { return windows_.OpenSCManagerA(lpMachineName, lpDatabaseName, dwDesiredAccess); },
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
        return windows_.CreateServiceA(hSCManager, lpServiceName, lpDisplayName, dwDesiredAccess, dwServiceType,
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
      [&] { return windows_.OpenServiceA(hSCManager, lpServiceName, dwDesiredAccess); },
      [](SC_HANDLE h) { return describe(h); });
}

BOOL EmulatedPlatform::StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors) {
  return journaled<BOOL>(
      "StartServiceA", text::sc_handle(hService) + ", " + std::to_string(dwNumServiceArgs) + ", NULL", kFalse,
      [&] { return windows_.StartServiceA(hService, dwNumServiceArgs, lpServiceArgVectors); },
      [](BOOL b) { return describe(b); });
}

BOOL EmulatedPlatform::ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  return journaled<BOOL>(
      "ControlService", text::sc_handle(hService) + ", " + text::service_control(dwControl), kFalse,
      [&] { return windows_.ControlService(hService, dwControl, lpServiceStatus); },
      [](BOOL b) { return describe(b); });
}

BOOL EmulatedPlatform::DeleteService(SC_HANDLE hService) {
  return journaled<BOOL>(
      "DeleteService", text::sc_handle(hService), kFalse, [&] { return windows_.DeleteService(hService); },
      [](BOOL b) { return describe(b); });
}

BOOL EmulatedPlatform::CloseServiceHandle(SC_HANDLE hSCObject) {
  return journaled<BOOL>(
      "CloseServiceHandle", text::sc_handle(hSCObject), kFalse,
      [&] { return windows_.CloseServiceHandle(hSCObject); }, [](BOOL b) { return describe(b); });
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
  machine::PortBus& bus = pc_.bus();
  const machine::Width width = width_of(t.width);
  const std::string port = "port " + text::hex(t.port, 4);
  switch (t.kind) {
    case Kind::in:
      t.value = bus.read(t.port, width);
      journal_.record(Source::cpu, std::string("IN ") + register_name(t.width), port, text::hex(t.value, 2 * static_cast<int>(t.width)));
      return true;
    case Kind::out:
      bus.write(t.port, width, t.value);
      journal_.record(Source::cpu, std::string("OUT ") + register_name(t.width),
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
      journal_.record(Source::cpu, name, port + ", " + std::to_string(t.count) + " element(s)", "done");
      return true;
    }
  }
  return false;
}

}  // namespace korlix::emulated
