/*
 * Gives the Win32 calls the program uses as free functions, each passing its arguments unchanged
 * to the current backend and returning that backend's answer. No state is kept here: the backend
 * owns handles, the last error and the clock. Because current() is looked up on every call, the
 * first call creates the default backend if none was installed.
 */
#include <korlix/platform/win32_calls.h>

#include <korlix/platform/backend.h>

namespace korlix::win32 {

using platform::current;

// What the version word holds comes from the backend: its release's value, not the machine running
// the program.
DWORD GetVersion() { return current().GetVersion(); }
// The buffer and size go through untouched, so the backend decides whether the directory fits or
// only its needed size is returned.
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) { return current().GetWindowsDirectoryA(lpBuffer, uSize); }

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  // All seven arguments, including the template handle and the flags, reach the backend as given.
  return current().CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                               dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
}

// The handle value is the backend's own, so it means something only to the backend that returned
// it.
BOOL CloseHandle(HANDLE hObject) { return current().CloseHandle(hObject); }

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped) {
  return current().DeviceIoControl(hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                                   nOutBufferSize, lpBytesReturned, lpOverlapped);
}

// The error read back is the one the backend stored, so it reflects only calls that went to that
// backend.
DWORD GetLastError() { return current().GetLastError(); }
void SetLastError(DWORD dwErrCode) { current().SetLastError(dwErrCode); }
// On a backend with its own clock, the wait follows that clock rather than wall time.
void Sleep(DWORD dwMilliseconds) { current().Sleep(dwMilliseconds); }
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  return current().QueryPerformanceCounter(lpPerformanceCount);
}
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) { return current().QueryPerformanceFrequency(lpFrequency); }

// Service-manager handles are a separate kind from file handles. They are closed with
// CloseServiceHandle, not CloseHandle.
SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  return current().OpenSCManagerA(lpMachineName, lpDatabaseName, dwDesiredAccess);
}

SC_HANDLE CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName, DWORD dwDesiredAccess,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCSTR lpBinaryPathName,
                         LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCSTR lpDependencies,
                         LPCSTR lpServiceStartName, LPCSTR lpPassword) {
  return current().CreateServiceA(hSCManager, lpServiceName, lpDisplayName, dwDesiredAccess, dwServiceType,
                                  dwStartType, dwErrorControl, lpBinaryPathName, lpLoadOrderGroup, lpdwTagId,
                                  lpDependencies, lpServiceStartName, lpPassword);
}

SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  return current().OpenServiceA(hSCManager, lpServiceName, dwDesiredAccess);
}

// The argument count and vector go through as given, and the backend reads them.
BOOL StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors) {
  return current().StartServiceA(hService, dwNumServiceArgs, lpServiceArgVectors);
}

BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  return current().ControlService(hService, dwControl, lpServiceStatus);
}

BOOL DeleteService(SC_HANDLE hService) { return current().DeleteService(hService); }
BOOL CloseServiceHandle(SC_HANDLE hSCObject) { return current().CloseServiceHandle(hSCObject); }

}  // namespace korlix::win32
