#include "native_backend.h"

#include <memory>
#include <new>

#include <korlix/base/ascii.h>
#include <korlix/korlixhw/protocol.h>
#include <korlix/platform/windows_backend.h>

#include "native.h"

namespace korlix::platform::windows {
namespace {

using win32::kFalse;

// The reason for the last failure on this thread, taken from the system the
// moment the call failed: whatever runs between the failure and the caller's
// GetLastError (an allocation, a lock) cannot overwrite it.
thread_local win32::DWORD t_last_error = win32::ERROR_SUCCESS;

// The one place where a failed system call becomes the backend's last error.
template <class Result>
Result outcome(Result result, Result failure) {
  if (result == failure) t_last_error = native::last_error();
  return result;
}

win32::BOOL outcome(int result) { return outcome<win32::BOOL>(result, kFalse); }

win32::SC_HANDLE sc_outcome(native::Handle h) {
  return outcome(static_cast<win32::SC_HANDLE>(h), static_cast<win32::SC_HANDLE>(nullptr));
}

native::Handle raw(win32::SC_HANDLE h) { return h; }

// Whether `name` opens the driver's device; the system's names ignore case.
bool names_the_driver(const char* name) { return name != nullptr && base::iequals(name, korlixhw::kDevicePath); }

}  // namespace

Backend::DWORD WindowsBackend::GetVersion() { return native::get_version(); }

Backend::UINT WindowsBackend::GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return outcome<UINT>(native::get_windows_directory(lpBuffer, uSize), 0u);
}

Backend::HANDLE WindowsBackend::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                            LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                            DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  HANDLE opened = outcome(native::create_file(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                                              dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile),
                          native::invalid_handle());
  if (opened != native::invalid_handle() && names_the_driver(lpFileName)) {
    const std::lock_guard held(devices_lock_);
    try {
      devices_.push_back(opened);
    } catch (const std::bad_alloc&) {
      // A handle the trap could not find must not stay open unseen.
      native::close_handle(opened);
      t_last_error = win32::ERROR_NOT_ENOUGH_MEMORY;
      return native::invalid_handle();
    }
  }
  return opened;
}

Backend::BOOL WindowsBackend::CloseHandle(HANDLE hObject) {
  {
    // Forgotten first: once closed, the system may give its value to
    // another object.
    const std::lock_guard held(devices_lock_);
    std::erase(devices_, hObject);
  }
  return outcome(native::close_handle(hObject));
}

Backend::BOOL WindowsBackend::DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                                              DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                                              LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped) {
  // Every request is synchronous; an overlapped one would return before the
  // driver had answered, into buffers the caller may already have let go.
  if (lpOverlapped != nullptr) {
    t_last_error = win32::ERROR_INVALID_PARAMETER;
    return kFalse;
  }
  return outcome(native::device_io_control(hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                                           nOutBufferSize, lpBytesReturned));
}

Backend::DWORD WindowsBackend::GetLastError() { return t_last_error; }

void WindowsBackend::SetLastError(DWORD dwErrCode) {
  t_last_error = dwErrCode;
  native::set_last_error(dwErrCode);
}

void WindowsBackend::Sleep(DWORD dwMilliseconds) { native::sleep(dwMilliseconds); }

Backend::BOOL WindowsBackend::QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  return native::performance_counter(lpPerformanceCount->QuadPart) ? 1 : 0;
}

Backend::BOOL WindowsBackend::QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  return native::performance_frequency(lpFrequency->QuadPart) ? 1 : 0;
}

Backend::SC_HANDLE WindowsBackend::OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  return sc_outcome(native::open_sc_manager(lpMachineName, lpDatabaseName, dwDesiredAccess));
}

Backend::SC_HANDLE WindowsBackend::CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName,
                                                  DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                                  DWORD dwErrorControl, LPCSTR lpBinaryPathName,
                                                  LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCSTR lpDependencies,
                                                  LPCSTR lpServiceStartName, LPCSTR lpPassword) {
  return sc_outcome(native::create_service(raw(hSCManager), lpServiceName, lpDisplayName, dwDesiredAccess,
                                           dwServiceType, dwStartType, dwErrorControl, lpBinaryPathName,
                                           lpLoadOrderGroup, lpdwTagId, lpDependencies, lpServiceStartName,
                                           lpPassword));
}

Backend::SC_HANDLE WindowsBackend::OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  return sc_outcome(native::open_service(raw(hSCManager), lpServiceName, dwDesiredAccess));
}

Backend::BOOL WindowsBackend::StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors) {
  return outcome(native::start_service(raw(hService), dwNumServiceArgs, lpServiceArgVectors));
}

Backend::BOOL WindowsBackend::ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  return outcome(native::control_service(raw(hService), dwControl, lpServiceStatus));
}

Backend::BOOL WindowsBackend::DeleteService(SC_HANDLE hService) {
  return outcome(native::delete_service(raw(hService)));
}

Backend::BOOL WindowsBackend::CloseServiceHandle(SC_HANDLE hSCObject) {
  return outcome(native::close_service_handle(raw(hSCObject)));
}

bool WindowsBackend::perform_trapped(TrappedPortInstruction& instruction) {
  // Runs in the trap, on the thread whose instruction was refused: the lock
  // is never held by that thread here, as no port instruction runs under it.
  const std::lock_guard held(devices_lock_);
  if (devices_.empty()) return false;
  return requests_.perform(*this, devices_.back(), instruction);
}

}  // namespace korlix::platform::windows

namespace korlix::platform {

std::unique_ptr<Backend> make_windows_backend() { return std::make_unique<windows::WindowsBackend>(); }

}  // namespace korlix::platform
