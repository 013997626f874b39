// Bringing the KORLIXHW driver into service and taking it out again: the
// service control manager on the NT family, VxD loading on Windows 9x.

#include <Port_32.h>

#include <korlix/platform/win32_calls.h>

namespace Port_32 {

namespace win32 = korlix::win32;

namespace {

win32::HANDLE open_device(const char* path) {
  return win32::CreateFileA(path, win32::GENERIC_READ | win32::GENERIC_WRITE, 0, nullptr, win32::OPEN_EXISTING,
                            win32::FILE_ATTRIBUTE_NORMAL, nullptr);
}

win32::SC_HANDLE open_manager() { return win32::OpenSCManagerA(nullptr, nullptr, win32::SC_MANAGER_ALL_ACCESS); }

}  // namespace

void TKorlix::InstallStartLoadDriver() {
  if (IsWin9x) {
    if (DriverFile[0] == '\0') return;
    DriverHandle = win32::CreateFileA(DriverFile, 0, 0, nullptr, 0, win32::FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    return;
  }
  // No device path (the Windows directory did not fit): leave the service
  // alone and the link closed.
  if (DevicePath[0] == '\0') return;

  AlreadyInstalled = true;
  AlreadyRunning = true;
  DriverHandle = open_device(DevicePath);
  if (DriverHandle != win32::invalid_handle_value()) return;
  // No image path (the platform gave no Windows directory): a driver that
  // is not running cannot be installed or started from here.
  if (DriverFile[0] == '\0') return;

  AlreadyRunning = false;
  SCManager = open_manager();
  if (SCManager == nullptr) return;
  if (StartDriver()) {
    DriverHandle = open_device(DevicePath);
  } else {
    AlreadyInstalled = false;
    if (InstallDriver() && StartDriver()) DriverHandle = open_device(DevicePath);
  }
  if (DriverHandle != win32::invalid_handle_value()) {
    win32::CloseServiceHandle(SCManager);
    return;
  }
  // The clean-up must not hide why the open failed.
  const win32::DWORD failed_with = win32::GetLastError();
  win32::CloseServiceHandle(SCManager);
  win32::SetLastError(failed_with);
}

// Leaves the first failure of the handle's close, the stop or the removal
// as the thread's last error, and ERROR_SUCCESS when all went well: the
// link is closed either way, and a caller may want to know that the service
// was left behind.
void TKorlix::CloseStopUnloadDriver() {
  win32::DWORD failed_with = win32::ERROR_SUCCESS;
  const auto note = [&](bool done) {
    if (!done && failed_with == win32::ERROR_SUCCESS) {
      failed_with = win32::GetLastError() != win32::ERROR_SUCCESS ? win32::GetLastError() : win32::ERROR_GEN_FAILURE;
    }
  };
  if (FActiveHW) note(win32::CloseHandle(DriverHandle) != 0);
  // Edition A leaves the service as it is; on Windows 9x closing the last
  // handle has unloaded the VxD.
  if (!kEditionA && !IsWin9x) {
    SCManager = open_manager();
    // A user may close a driver an administrator started: the manager
    // refuses that user, and there is nothing to undo.
    if (!AlreadyRunning || !AlreadyInstalled) note(SCManager != nullptr);
    if (SCManager != nullptr) {
      if (!AlreadyRunning) note(StopDriver());
      if (!AlreadyInstalled) note(RemoveDriver());
      win32::CloseServiceHandle(SCManager);
    }
  }
  win32::SetLastError(failed_with);
}

Boolean TKorlix::InstallDriver() {
  const char* name = DriverName;
  const win32::SC_HANDLE service = win32::CreateServiceA(
      SCManager, name, name, win32::SERVICE_ALL_ACCESS, win32::SERVICE_KERNEL_DRIVER, win32::SERVICE_DEMAND_START,
      win32::SERVICE_ERROR_NORMAL, DriverFile, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (service != nullptr) {
    win32::CloseServiceHandle(service);
    return true;
  }
  if (win32::GetLastError() != win32::ERROR_SERVICE_EXISTS) return false;
  // Someone else registered it: this object did not create it and must
  // never delete it.
  AlreadyInstalled = true;
  return true;
}

Boolean TKorlix::StartDriver() {
  const win32::SC_HANDLE service = win32::OpenServiceA(SCManager, DriverName, win32::SERVICE_ALL_ACCESS);
  if (service == nullptr) return false;
  Boolean started = win32::StartServiceA(service, 0, nullptr) != 0;
  if (!started && win32::GetLastError() == win32::ERROR_SERVICE_ALREADY_RUNNING) {
    // Running already, started by someone else: not ours to stop.
    AlreadyRunning = true;
    started = true;
  }
  win32::CloseServiceHandle(service);
  return started;
}

Boolean TKorlix::StopDriver() {
  const win32::SC_HANDLE service = win32::OpenServiceA(SCManager, DriverName, win32::SERVICE_ALL_ACCESS);
  if (service == nullptr) return false;
  win32::SERVICE_STATUS status{};
  const Boolean stopped = win32::ControlService(service, win32::SERVICE_CONTROL_STOP, &status) != 0;
  win32::CloseServiceHandle(service);
  return stopped;
}

Boolean TKorlix::RemoveDriver() {
  const win32::SC_HANDLE service = win32::OpenServiceA(SCManager, DriverName, win32::SERVICE_ALL_ACCESS);
  if (service == nullptr) return false;
  const Boolean removed = win32::DeleteService(service) != 0;
  win32::CloseServiceHandle(service);
  return removed;
}

}  // namespace Port_32
