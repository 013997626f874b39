// The backend of a program that runs on Windows itself: every call of the
// operations table goes to the real kernel32 and advapi32 (native.h).
#pragma once

#include <mutex>
#include <vector>

#include <korlix/platform/backend.h>
#include <korlix/platform/driver_port_requests.h>
#include <korlix/platform/port_trap.h>

namespace korlix::platform::windows {

class WindowsBackend final : public Backend {
 public:
  WindowsBackend() = default;
  WindowsBackend(const WindowsBackend&) = delete;
  WindowsBackend& operator=(const WindowsBackend&) = delete;

  const char* name() const noexcept override { return "windows"; }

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

  // A port instruction the system refused is carried out by the KORLIXHW
  // driver while this process has it open (through this backend); without
  // it the instruction is declined, and the privileged-instruction exception
  // reaches the program as it would without the trap.
  bool perform_trapped(TrappedPortInstruction& instruction) override;

 private:
  // Held while a trapped instruction's requests go out, so that no thread
  // closes the handle they use meanwhile, and two trapped threads do not
  // share the one transfer buffer.
  std::mutex devices_lock_;
  // The driver's handles this backend opened and has not closed: a trapped
  // instruction may use only a handle still open (the newest).
  std::vector<HANDLE> devices_;
  port::DriverPortRequests requests_;
  // Declared last, so it goes first: no instruction is trapped into a
  // backend whose handles and buffer are already gone.
  port::PortTrap trap_;
};

}  // namespace korlix::platform::windows
