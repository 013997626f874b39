// The emulated platform: an emulated PC running an emulated Windows, with the
// stand-in KORLIXHW driver. It is a platform backend; install it for a scope
// (platform::ScopedBackend) and every TKorlix created meanwhile talks to it.
//
//   korlix::emulated::EmulatedPlatform pc;                 // the default machine
//   korlix::platform::ScopedBackend use(pc);
//   auto* k = new Port_32::TKorlix(nullptr);
//
// Every platform call is recorded in the journal with its arguments and
// result, and any call can be made to fail through the fault plan.
#pragma once

#include <cstddef>
#include <array>
#include <memory>
#include <optional>
#include <mutex>
#include <string>

#include <korlix/machine/bios_data_area.h>
#include <korlix/machine/clock.h>
#include <korlix/machine/devices/ata_disk.h>
#include <korlix/machine/devices/cmos_rtc.h>
#include <korlix/machine/devices/fifo_card.h>
#include <korlix/machine/devices/keyboard_controller.h>
#include <korlix/machine/devices/parallel_port.h>
#include <korlix/machine/devices/printer.h>
#include <korlix/machine/fault_plan.h>
#include <korlix/machine/journal.h>
#include <korlix/machine/pc.h>
#include <korlix/machine/windows/emulated_windows.h>
#include <korlix/platform/backend.h>
#include <korlix/platform/port_trap.h>

namespace korlix::emulated {

using machine::DriverSetup;
using machine::LptTable;

// The devices on the machine's port bus.
// The printer on the first parallel port, as the machine starts.
struct PrinterConfig {
  bool attached = true;
  bool online = true;
  bool paper_out = false;
  bool error = false;
  std::optional<std::size_t> paper_capacity;  // bytes until the paper runs out; none: endless
  machine::PrinterTiming timing;
};

// The disk on the primary master of the default machine.
machine::AtaDiskModel default_disk();

struct DeviceConfig {
  bool cmos_rtc = true;        // CMOS RAM and real-time clock at 0x70-0x71
  bool fifo_card = true;       // loopback FIFO test card at 0x300-0x307
  bool parallel_ports = true;  // a standard parallel port at each address of the LPT table
  PrinterConfig printer;       // on the first of them
  bool keyboard_controller = true;  // the 8042 at 0x60 and 0x64
  // IDE disks: primary master, primary slave, secondary master, secondary
  // slave. A channel with a disk sits at 0x1F0/0x3F6 (primary) or
  // 0x170/0x376 (secondary).
  std::array<std::optional<machine::AtaDiskModel>, 4> disks{default_disk(), std::nullopt, std::nullopt, std::nullopt};
};

struct MachineConfig {
  machine::WindowsConfig windows;
  LptTable lpt_table{0x378, 0x278, 0};
  DeviceConfig devices;
  // Explicitly built machines run on a virtual clock: Sleep returns at once
  // and advances the clock. The default machine of a program runs in real time.
  bool real_time = false;
  std::size_t journal_capacity = machine::Journal::kUnbounded;
};

// The machine a program gets without any setup: Windows XP (NT 5.1), C:\WINDOWS,
// KORLIXHW.SYS present, no service, administrator rights, LPT table 0x378,
// 0x278, 0; the CMOS/RTC and the FIFO test card; a virtual clock (the process
// default switches to real time).
MachineConfig default_machine();

class EmulatedPlatform final : public platform::Backend {
 public:
  explicit EmulatedPlatform(const MachineConfig& config = default_machine());
  ~EmulatedPlatform() override;
  EmulatedPlatform(const EmulatedPlatform&) = delete;
  EmulatedPlatform& operator=(const EmulatedPlatform&) = delete;

  // Backend: each call is checked against the fault plan, answered by the
  // emulated Windows and recorded in the journal.
  const char* name() const noexcept override { return "emulated"; }
  DWORD GetVersion() override;
  UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) override;
  HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) override;
  BOOL CloseHandle(HANDLE hObject) override;
  BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                       LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                       LPOVERLAPPED lpOverlapped) override;
  DWORD GetLastError() override;
  void SetLastError(DWORD dwErrCode) override;
  void Sleep(DWORD dwMilliseconds) override;
  SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) override;
  SC_HANDLE CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName, DWORD dwDesiredAccess,
                           DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCSTR lpBinaryPathName,
                           LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCSTR lpDependencies,
                           LPCSTR lpServiceStartName, LPCSTR lpPassword) override;
  SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) override;
  BOOL StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors) override;
  BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) override;
  BOOL DeleteService(SC_HANDLE hService) override;
  BOOL CloseServiceHandle(SC_HANDLE hSCObject) override;
  // Port instructions the process executed run on this machine's port bus.
  bool perform_trapped(platform::TrappedPortInstruction& instruction) override;

  const MachineConfig& config() const noexcept { return config_; }
  machine::Clock& clock() noexcept { return *clock_; }
  machine::Journal& journal() noexcept { return journal_; }
  machine::FaultPlan& faults() noexcept { return faults_; }
  machine::Pc& pc() noexcept { return pc_; }
  machine::EmulatedWindows& windows() noexcept { return windows_; }
  // The devices, or null where the configuration left them out.
  machine::CmosRtc* cmos_rtc() noexcept { return cmos_rtc_; }
  machine::FifoCard* fifo_card() noexcept { return fifo_card_; }
  // The parallel port of LPT table entry n (1 to 3), or null.
  machine::ParallelPort* parallel_port(int n) noexcept;
  machine::Printer* printer() noexcept { return printer_.get(); }
  // The primary (0) or secondary (1) IDE channel, or null when it has no disk.
  machine::AtaChannel* ata_channel(int n) noexcept;
  machine::KeyboardController* keyboard_controller() noexcept { return keyboard_controller_; }

 private:
  void add_parallel_ports();
  void add_ata_channels();
  template <class Result, class Call, class Describe>
  Result journaled(const char* call, std::string args, Result failure, Call&& answer, Describe&& describe);

  MachineConfig config_;
  std::unique_ptr<machine::Clock> clock_;
  machine::Journal journal_;
  machine::FaultPlan faults_;
  machine::Pc pc_;
  machine::EmulatedWindows windows_;
  machine::CmosRtc* cmos_rtc_ = nullptr;
  machine::FifoCard* fifo_card_ = nullptr;
  std::array<machine::ParallelPort*, 3> parallel_ports_{};
  std::unique_ptr<machine::Printer> printer_;
  std::array<machine::AtaChannel*, 2> ata_channels_{};
  machine::KeyboardController* keyboard_controller_ = nullptr;
  std::recursive_mutex mutex_;  // one platform call at a time, as the journal needs
  platform::port::PortTrap trap_;  // the direct path's instructions reach the bus through it
};

// The platform a program uses when it installs none, if that is the default
// emulated machine and it has been created; null otherwise.
EmulatedPlatform* default_platform() noexcept;

}  // namespace korlix::emulated
