// The emulated platform: the board (an emulated PC running an emulated
// Windows, with the stand-in KORLIXHW driver) as a platform backend. Install
// it for a scope (platform::ScopedBackend) and every TKorlix created
// meanwhile talks to it.
//
//   korlix::emulated::EmulatedPlatform pc;                 // the default machine
//   korlix::platform::ScopedBackend use(pc);
//   auto* k = new Port_32::TKorlix(nullptr);
//
// Every platform call is recorded in the journal with its arguments and
// result, and any call can be made to fail through the fault plan.
#pragma once

#include <string>

#include <korlix/emulated/platform_lock.h>
#include <korlix/machine/board.h>
#include <korlix/platform/backend.h>
#include <korlix/platform/port_trap.h>

namespace korlix::emulated {

// The board's configuration, as programs that build a machine name it.
using machine::default_disk;
using machine::default_machine;
using machine::DeviceConfig;
using machine::DriverSetup;
using machine::LptTable;
using machine::MachineConfig;
using machine::PrinterConfig;

class EmulatedPlatform : public machine::Board, public platform::Backend {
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
  // Allocates nothing and formats nothing, as it may run in a signal
  // handler; refuses (the instruction faults on) when it interrupted this
  // thread's own platform call.
  bool perform_trapped(platform::TrappedPortInstruction& instruction) override;

 private:
  template <class Result, class Call, class Record>
  Result answered(const char* call, Result failure, Call&& answer, Record&& record);
  template <class Result, class Call, class Describe>
  Result journaled(const char* call, std::string args, Result failure, Call&& answer, Describe&& describe);

  PlatformLock lock_;  // one platform call at a time, as the journal needs
  platform::port::PortTrap trap_;  // the direct path's instructions reach the bus through it
};

// The platform a program uses when it installs none, if that is the default
// emulated machine and it has been created; null otherwise.
EmulatedPlatform* default_platform() noexcept;

}  // namespace korlix::emulated
