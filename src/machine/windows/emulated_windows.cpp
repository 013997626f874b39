// The emulated Windows as the process sees it: its version and directory,
// the per-thread last error, the clock it sleeps on, and the driver image it
// loads from. Its device namespace and its service manager are in
// emulated_devices.cpp and emulated_services.cpp.
#include <korlix/machine/windows/emulated_windows.h>

#include <cstring>
#include <stdexcept>

#include <korlix/machine/clock.h>

#include "loaded_driver.h"

namespace korlix::machine {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)

// Last error is per thread, as on the platform.
// Initial-exec where the format has it: the library is loaded with the
// program, never opened later, and every request sets it.
#if defined(__ELF__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local DWORD t_last_error = ERROR_SUCCESS;

}  // namespace

EmulatedWindows::EmulatedWindows(const WindowsConfig& config, Clock& clock, Journal& journal)
    : config_(config), clock_(clock), journal_(journal) {
  if (config_.driver_file_present) {
    files_.add(driver_file_path(), is_nt() ? FileKind::korlixhw_sys : FileKind::korlixhw_vxd);
  }
  if (config_.driver != DriverSetup::absent && is_nt()) {
    Service& service = services_.add(Service{std::string(kDriverName), std::string(kDriverName),
                                             SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                             driver_file_path()});
    service.parameters = config_.driver_parameters;
  }
}

std::vector<std::string> EmulatedWindows::token() const {
  std::vector<std::string> sids = config_.groups;
  if (config_.administrator) sids.emplace_back(sids::kAdministrators);
  return sids;
}

bool EmulatedWindows::set_driver_parameter(const std::string& name, const std::string& value) {
  Service* service = services_.find(kDriverName);
  if (service == nullptr) return false;
  service->parameters[name] = value;
  return true;
}

EmulatedWindows::~EmulatedWindows() = default;

void EmulatedWindows::set_driver_image(DriverImage* image) {
  if (image == nullptr) {
    loaded_.reset();  // unloaded: what its start took is given back now
    image_ = nullptr;
    return;
  }
  image_ = image;
  if (config_.driver != DriverSetup::running || loaded_) return;
  if (is_nt()) {
    DWORD error = 0;
    if (!load_driver(kDriverName, error)) {
      throw std::invalid_argument(std::string("the driver cannot run from the start: ") + error_name(error));
    }
    return;
  }
  DWORD error = 0;
  if (!start_driver({}, error)) throw std::invalid_argument(std::string("the VxD cannot be loaded at boot: ") + error_name(error));
  loaded_->permanent = true;
}

std::string EmulatedWindows::driver_file_path() const {
  return config_.windows_directory + (is_nt() ? "\\SYSTEM32\\DRIVERS\\KORLIXHW.SYS" : "\\SYSTEM\\KORLIXHW.VXD");
}

const KernelDriver* EmulatedWindows::driver() const noexcept { return loaded_ ? loaded_->driver.get() : nullptr; }

bool EmulatedWindows::device_present() const noexcept { return loaded_ && loaded_->linked; }

BOOL EmulatedWindows::fail(DWORD error) {
  SetLastError(error);
  return kFalse;
}

DWORD EmulatedWindows::GetLastError() { return t_last_error; }
void EmulatedWindows::SetLastError(DWORD dwErrCode) { t_last_error = dwErrCode; }
void EmulatedWindows::Sleep(DWORD dwMilliseconds) { clock_.sleep_ms(dwMilliseconds); }
DWORD EmulatedWindows::GetVersion() { return config_.release.version; }

UINT EmulatedWindows::GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  const auto length = static_cast<UINT>(config_.windows_directory.size());
  if (lpBuffer == nullptr || uSize < length + 1) return length + 1;
  std::memcpy(lpBuffer, config_.windows_directory.c_str(), length + 1);
  return length;
}

}  // namespace korlix::machine
