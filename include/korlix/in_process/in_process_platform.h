// A Windows inside the process, on a board, with the KORLIXHW driver's core
// loaded on that board's hardware: the platform the component talks to
// wherever no real Windows is underneath. Its two kinds differ in the board
// the driver drives:
//
//   korlix::emulated::EmulatedPlatform   the emulated PC (korlix/emulated/emulated_platform.h)
//   korlix::host::HostPlatform           the machine the process runs on (korlix/host/host_platform.h)
//
// Both answer the Win32 calls with the emulated Windows (its service
// database, driver file and rights), record every call in the board's
// journal with its arguments and result, and let any call be made to fail
// through the fault plan.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <korlix/in_process/platform_lock.h>
#include <korlix/korlixhw/hardware.h>
#include <korlix/machine/board.h>
#include <korlix/platform/backend.h>
#include <korlix/platform/port_trap.h>

namespace korlix::in_process {

class KorlixhwImage;

class InProcessPlatform : public machine::Board, public platform::Backend {
 public:
  // What a home decides itself rather than through the emulated Windows'
  // users and service Parameters (the Linux host: whether the process acts
  // for root, and the administrator's list in /etc/korlix/ports).
  struct HomeRules {
    bool administrator = false;  // every caller is one (root), or none is
    std::string ports;           // the administrator's list of the users' ports
    std::string ports_source;    // where it lives
  };

  ~InProcessPlatform() override;
  InProcessPlatform(const InProcessPlatform&) = delete;
  InProcessPlatform& operator=(const InProcessPlatform&) = delete;

  // Backend: each call is checked against the fault plan, answered by the
  // emulated Windows and recorded in the journal.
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
  BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) override;
  BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) override;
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

 protected:
  explicit InProcessPlatform(const machine::MachineConfig& config);

  // The hardware the driver's core drives on this board; from now on the
  // driver file loads the core on it. The kind calls it once it has built
  // its hardware, and remove_driver() before that hardware goes: the driver
  // is then unloaded, and gives back what its start took.
  void install_driver(korlixhw::Hardware& hardware, std::optional<HomeRules> rules = std::nullopt);
  void remove_driver() noexcept;

  PlatformLock& lock() noexcept { return lock_; }

 private:
  void guard_observers(machine::Guard* guard) noexcept;
  template <class Result, class Call, class Record>
  Result answered(const char* call, Result failure, Call&& answer, Record&& record);
  template <class Result, class Call, class Describe>
  Result journaled(const char* call, std::string args, Result failure, Call&& answer, Describe&& describe);

  PlatformLock lock_;  // one platform call at a time, as the journal needs
  std::unique_ptr<KorlixhwImage> image_;
  platform::port::PortTrap trap_;  // the direct path's instructions reach the board through it
};

}  // namespace korlix::in_process
