// The operations table every platform backend fills in: the Win32 calls the
// component makes, one entry each. The component never sees a backend; it
// calls the functions of win32.h, which forward to the backend installed for
// the process (see current() below).
//
// Every entry reports failure as the platform does: a FALSE, NULL or
// INVALID_HANDLE_VALUE result with the reason left for GetLastError. A backend
// translates its own failures into those codes in one place.
#pragma once

#include <cstddef>
#include <cstdint>

#include <korlix/platform/trapped_instruction.h>
#include <korlix/win32/types.h>

namespace korlix::platform {

// The table reads as Win32; backends inherit the type names.
class Backend : public win32::TypeNames {
 public:
  virtual ~Backend() = default;

  // A short name for diagnostics: "emulated" or "windows".
  virtual const char* name() const noexcept = 0;

  // kernel32
  virtual DWORD GetVersion() = 0;
  // Copies the Windows directory into lpBuffer when it fits (uSize counts the
  // NUL) and returns its length; otherwise returns the size needed, NUL
  // included, and leaves the buffer alone. 0 on failure.
  virtual UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) = 0;
  virtual HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                             LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                             DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) = 0;
  virtual BOOL CloseHandle(HANDLE hObject) = 0;
  // Synchronous only: lpOverlapped must be null.
  virtual BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                               LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                               LPOVERLAPPED lpOverlapped) = 0;
  virtual DWORD GetLastError() = 0;
  virtual void SetLastError(DWORD dwErrCode) = 0;
  // Blocks the caller for the given milliseconds (on a virtual clock: advances it).
  virtual void Sleep(DWORD dwMilliseconds) = 0;
  // A monotonic count and the counts it makes per second. On a virtual
  // clock each reading moves the clock on by a microsecond, as a reading
  // takes time: a program that waits by polling the counter gets there.
  virtual BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) = 0;
  virtual BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) = 0;

  // advapi32, service control manager (Windows NT family only; a 9x backend
  // fails them with ERROR_CALL_NOT_IMPLEMENTED)
  virtual SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) = 0;
  virtual SC_HANDLE CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName,
                                   DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                   DWORD dwErrorControl, LPCSTR lpBinaryPathName, LPCSTR lpLoadOrderGroup,
                                   LPDWORD lpdwTagId, LPCSTR lpDependencies, LPCSTR lpServiceStartName,
                                   LPCSTR lpPassword) = 0;
  virtual SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) = 0;
  virtual BOOL StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors) = 0;
  virtual BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) = 0;
  virtual BOOL DeleteService(SC_HANDLE hService) = 0;
  virtual BOOL CloseServiceHandle(SC_HANDLE hSCObject) = 0;

  // Optional. A port instruction of this process that the processor refused,
  // handed over by the instruction trap: a backend with a port bus of its own
  // performs it (walking `buffer` for the string forms) and returns true. The
  // default declines, and the fault then takes its ordinary course.
  virtual bool perform_trapped(TrappedPortInstruction& instruction) {
    (void)instruction;
    return false;
  }

 protected:
  Backend() = default;
  Backend(const Backend&) = default;
  Backend& operator=(const Backend&) = default;
};

// The backend the process uses. Until a program installs one, the first call
// creates the default: the embedded emulated PC with the default machine and
// a real-time clock.
Backend& current();

// The installed backend without creating the default; null before either.
Backend* installed() noexcept;

// Makes `backend` the process's backend and returns the one it replaces (null
// while the default has not been created). The caller keeps ownership and
// must keep the backend alive while it is installed.
Backend* install(Backend* backend) noexcept;

// Installs `backend` unless one is installed already; returns the installed one.
Backend& install_if_none(Backend& backend) noexcept;

// Installs a backend for one scope and puts the previous one back.
class ScopedBackend {
 public:
  explicit ScopedBackend(Backend& backend) noexcept : previous_(install(&backend)) {}
  ~ScopedBackend() { install(previous_); }
  ScopedBackend(const ScopedBackend&) = delete;
  ScopedBackend& operator=(const ScopedBackend&) = delete;

 private:
  Backend* previous_;
};

}  // namespace korlix::platform
