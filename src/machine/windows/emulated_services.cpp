// The emulated Windows' service control manager: the manager and service
// handles, creating, starting, stopping and deleting the KORLIXHW service,
// and loading and unloading the driver it runs.
#include <korlix/machine/windows/emulated_windows.h>

#include <memory>
#include <string>

#include <korlix/base/ascii.h>
#include <korlix/machine/journal.h>

#include "loaded_driver.h"

namespace korlix::machine {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)
using windows_handles::as_sc_handle;
using windows_handles::handle_value;

// Longest name valid_service_name accepts; a longer one is refused as an invalid name rather than
// cut.
constexpr std::size_t kMaxServiceName = 256;
// Rights a caller without administrator rights still gets from the manager.
constexpr DWORD kScManagerUserRights = SC_MANAGER_CONNECT | 0x0004u /*enumerate*/ | 0x0010u /*query lock*/ |
                                       0x00020000u /*read control*/;
// Rights OpenServiceA lets a caller without administrator rights ask for. Asking for any other bit
// fails outright rather than being trimmed, and the handle keeps exactly what was asked, which
// StartServiceA, ControlService and DeleteService test later.
constexpr DWORD kServiceUserRights = SERVICE_QUERY_STATUS | 0x0001u /*query config*/ | 0x0008u /*enumerate deps*/ |
                                     0x0080u /*interrogate*/ | 0x00020000u /*read control*/;

// A null, empty or over-long name, or one holding a slash or backslash, is invalid; the same test
// guards both creating and opening.
bool valid_service_name(const char* name) {
  if (name == nullptr) return false;
  const std::string_view text(name);
  return !text.empty() && text.size() <= kMaxServiceName && text.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

// Only the NT flavour has a service manager, and only the local machine's active database opens,
// named in any case or by a null name.
SC_HANDLE EmulatedWindows::OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  if (!is_nt()) return fail_with<SC_HANDLE>(nullptr, ERROR_CALL_NOT_IMPLEMENTED);
  if (lpMachineName != nullptr && *lpMachineName != '\0') return fail_with<SC_HANDLE>(nullptr, ERROR_INVALID_NAME);
  if (lpDatabaseName != nullptr && !base::iequals(lpDatabaseName, "ServicesActive")) {
    return fail_with<SC_HANDLE>(nullptr, ERROR_INVALID_NAME);
  }
  if (!config_.administrator && (dwDesiredAccess & ~kScManagerUserRights) != 0) {
    return fail_with<SC_HANDLE>(nullptr, ERROR_ACCESS_DENIED);
  }
  if (handles_.full(HandleKind::sc_manager)) return fail_with<SC_HANDLE>(nullptr, ERROR_TOO_MANY_OPEN_FILES);
  // Success clears the last error here, unlike the close calls.
  SetLastError(ERROR_SUCCESS);
  return as_sc_handle(*handles_.add(HandleObject{HandleKind::sc_manager, "SERVICESACTIVE", dwDesiredAccess}));
}

// The parameters left unnamed are accepted and ignored. A kernel driver or own-process service may
// be created, though StartServiceA starts only a kernel driver.
SC_HANDLE EmulatedWindows::CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName,
                                          DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                          DWORD dwErrorControl, LPCSTR lpBinaryPathName, LPCSTR, LPDWORD, LPCSTR,
                                          LPCSTR, LPCSTR) {
  const HandleObject* manager = handles_.find(handle_value(hSCManager), HandleKind::sc_manager);
  if (manager == nullptr) return fail_with<SC_HANDLE>(nullptr, ERROR_INVALID_HANDLE);
  if ((manager->access & SC_MANAGER_CREATE_SERVICE) == 0) return fail_with<SC_HANDLE>(nullptr, ERROR_ACCESS_DENIED);
  if (!valid_service_name(lpServiceName)) return fail_with<SC_HANDLE>(nullptr, ERROR_INVALID_NAME);
  if (lpBinaryPathName == nullptr || *lpBinaryPathName == '\0' || dwStartType > SERVICE_DISABLED ||
      (dwServiceType != SERVICE_KERNEL_DRIVER && dwServiceType != SERVICE_WIN32_OWN_PROCESS)) {
    return fail_with<SC_HANDLE>(nullptr, ERROR_INVALID_PARAMETER);
  }
  // A name already taken fails, with a distinct error while the earlier service is marked for
  // deletion.
  if (const Service* existing = services_.find(lpServiceName)) {
    return fail_with<SC_HANDLE>(nullptr,
                                existing->marked_for_delete ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
  }
  if (handles_.full(HandleKind::service)) return fail_with<SC_HANDLE>(nullptr, ERROR_TOO_MANY_OPEN_FILES);
  // The display name falls back to the service name.
  Service& service = services_.add(Service{lpServiceName, lpDisplayName != nullptr ? lpDisplayName : lpServiceName,
                                           dwServiceType, dwStartType, dwErrorControl, lpBinaryPathName});
  // The handle returned counts against the service like one from OpenServiceA, and
  // CloseServiceHandle takes it back.
  ++service.open_handles;
  journal_.record(Source::service, "service created", service.name, "image " + service.image_path);
  SetLastError(ERROR_SUCCESS);
  // Handles carry the upper-cased service name, by which later calls look the service up.
  return as_sc_handle(
      *handles_.add(HandleObject{HandleKind::service, base::to_upper_ascii(service.name), dwDesiredAccess}));
}

SC_HANDLE EmulatedWindows::OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  if (handles_.find(handle_value(hSCManager), HandleKind::sc_manager) == nullptr) {
    return fail_with<SC_HANDLE>(nullptr, ERROR_INVALID_HANDLE);
  }
  if (!valid_service_name(lpServiceName)) return fail_with<SC_HANDLE>(nullptr, ERROR_INVALID_NAME);
  Service* service = services_.find(lpServiceName);
  if (service == nullptr) return fail_with<SC_HANDLE>(nullptr, ERROR_SERVICE_DOES_NOT_EXIST);
  // Unlike CreateServiceA, which tests the manager handle's rights, opening tests the rights asked
  // for against kServiceUserRights.
  if (!config_.administrator && (dwDesiredAccess & ~kServiceUserRights) != 0) {
    return fail_with<SC_HANDLE>(nullptr, ERROR_ACCESS_DENIED);
  }
  if (handles_.full(HandleKind::service)) return fail_with<SC_HANDLE>(nullptr, ERROR_TOO_MANY_OPEN_FILES);
  ++service->open_handles;
  SetLastError(ERROR_SUCCESS);
  return as_sc_handle(
      *handles_.add(HandleObject{HandleKind::service, base::to_upper_ascii(service->name), dwDesiredAccess}));
}

std::string EmulatedWindows::resolve_image_path(std::string_view image_path) const {
  constexpr std::string_view kSystemRoot = "\\SYSTEMROOT\\";
  constexpr std::string_view kDosDevices = "\\??\\";
  const std::string upper = base::to_upper_ascii(image_path);
  if (upper.starts_with(kSystemRoot)) return config_.windows_directory + "\\" + std::string(image_path.substr(kSystemRoot.size()));
  if (upper.starts_with(kDosDevices)) return std::string(image_path.substr(kDosDevices.size()));
  if (upper.size() < 2 || upper[1] != ':') return config_.windows_directory + "\\" + std::string(image_path);
  return std::string(image_path);
}

// Shared by load_driver and the 9x VxD open, which passes no parameters. A fresh LoadedDriver
// replaces loaded_ only on success, and setting its service name is left to the caller.
bool EmulatedWindows::start_driver(const ServiceParameters& parameters, DWORD& error) {
  // The refusal reported when there is no image, unless load fills in its own.
  DriverImage::Refusal refusal{ERROR_BAD_EXE_FORMAT, "the driver file holds no code this machine runs"};
  std::unique_ptr<KernelDriver> driver =
      image_ != nullptr ? image_->load(config_.release.flavour, parameters, refusal) : nullptr;
  if (driver) {
    loaded_ = std::make_unique<LoadedDriver>();
    loaded_->driver = std::move(driver);
    return true;
  }
  journal_.record(Source::service, "driver refused to start", refusal.why, error_name(refusal.error), refusal.error,
                  true);
  error = refusal.error;
  return false;
}

// Expects the service to exist. The image file is checked first, so a missing or wrong file is
// reported even while another driver is loaded; only one driver is loaded at a time, whatever its
// service.
bool EmulatedWindows::load_driver(std::string_view service_name, DWORD& error) {
  const Service* service = services_.find(service_name);
  const std::optional<FileKind> kind = files_.find(resolve_image_path(service->image_path));
  if (!kind) {
    error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  if (*kind != FileKind::korlixhw_sys) {
    error = ERROR_BAD_EXE_FORMAT;
    return false;
  }
  if (loaded_) {
    error = ERROR_ALREADY_EXISTS;  // the driver's device name is taken
    return false;
  }
  if (!start_driver(service->parameters, error)) return false;
  // The name unload_driver later uses to find the service to stop.
  loaded_->service = base::to_upper_ascii(service_name);
  services_.find(service_name)->state = ServiceState::running;
  journal_.record(Source::service, "driver loaded", std::string(service_name), "device \\\\.\\KORLIXHW created");
  return true;
}

void EmulatedWindows::unload_driver() {
  // Copied first: resetting loaded_ destroys the name it holds.
  const std::string service_name = loaded_->service;
  loaded_.reset();
  if (Service* service = services_.find(service_name)) {
    service->state = ServiceState::stopped;
    ++service->stops;
    journal_.record(Source::service, "driver unloaded", service_name, "service stopped");
    // collect may remove a service marked for deletion, so service is not touched after it.
    services_.collect(service_name);
  }
}

// Checks run in this order, so a service both marked for deletion and running reports the
// deletion; starts counts only successful starts.
BOOL EmulatedWindows::StartServiceA(SC_HANDLE hService, DWORD, LPCSTR*) {
  const HandleObject* handle = handles_.find(handle_value(hService), HandleKind::service);
  if (handle == nullptr) return fail(ERROR_INVALID_HANDLE);
  if ((handle->access & SERVICE_START) == 0) return fail(ERROR_ACCESS_DENIED);
  Service* service = services_.find(handle->name);
  if (service->marked_for_delete) return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (service->state != ServiceState::stopped) return fail(ERROR_SERVICE_ALREADY_RUNNING);
  if (service->start_type == SERVICE_DISABLED) return fail(ERROR_SERVICE_DISABLED);
  // Own-process services, though they can be created, are refused here.
  if (service->type != SERVICE_KERNEL_DRIVER) return fail(ERROR_BAD_EXE_FORMAT);
  DWORD error = 0;
  if (!load_driver(handle->name, error)) {
    journal_.record(Source::service, "service start failed", service->name, error_name(error), error, true);
    return fail(error);
  }
  ++service->starts;
  SetLastError(ERROR_SUCCESS);
  return kTrue;
}

// A status block is required even for a stop. Only stop and interrogate are accepted; any other
// control fails before anything is written.
BOOL EmulatedWindows::ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  const HandleObject* handle = handles_.find(handle_value(hService), HandleKind::service);
  if (handle == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (lpServiceStatus == nullptr) return fail(ERROR_INVALID_PARAMETER);
  Service* service = services_.find(handle->name);
  if (dwControl == SERVICE_CONTROL_STOP) {
    if ((handle->access & SERVICE_STOP) == 0) return fail(ERROR_ACCESS_DENIED);
    if (service->state == ServiceState::stopped) return fail(ERROR_SERVICE_NOT_ACTIVE);
    if (service->state == ServiceState::stop_pending) return fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    // The device goes at once; the driver itself unloads when its last
    // handle closes.
    loaded_->linked = false;
    // The device is unlinked above in either case. With no device handles open the driver unloads
    // now; otherwise the stop pends, and CloseHandle calls unload_driver when the last handle
    // closes.
    if (loaded_->open_handles == 0) {
      unload_driver();
    } else {
      loaded_->stop_pending = true;
      service->state = ServiceState::stop_pending;
      journal_.record(Source::service, "service stop pending", service->name, "device handles still open");
    }
  } else if (dwControl != SERVICE_CONTROL_INTERROGATE) {
    return fail(ERROR_INVALID_SERVICE_CONTROL);
  }
  // Looked up again because unload_driver may have removed the service; a service gone is reported
  // stopped.
  const Service* now = services_.find(handle->name);
  const ServiceState state = now != nullptr ? now->state : ServiceState::stopped;
  *lpServiceStatus = SERVICE_STATUS{SERVICE_KERNEL_DRIVER,
                                    state == ServiceState::running        ? SERVICE_RUNNING
                                    : state == ServiceState::stop_pending ? SERVICE_STOP_PENDING
                                                                          : SERVICE_STOPPED,
                                    state == ServiceState::running ? SERVICE_ACCEPT_STOP : 0u,
                                    ERROR_SUCCESS,
                                    0,
                                    0,
                                    0};
  SetLastError(ERROR_SUCCESS);
  return kTrue;
}

// Deletion only marks the service, and a second delete fails. Removal is left to collect, which
// CloseServiceHandle and unload_driver call.
BOOL EmulatedWindows::DeleteService(SC_HANDLE hService) {
  const HandleObject* handle = handles_.find(handle_value(hService), HandleKind::service);
  if (handle == nullptr) return fail(ERROR_INVALID_HANDLE);
  if ((handle->access & SERVICE_DELETE) == 0) return fail(ERROR_ACCESS_DENIED);
  Service* service = services_.find(handle->name);
  if (service->marked_for_delete) return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  service->marked_for_delete = true;
  journal_.record(Source::service, "service marked for deletion", service->name, "");
  SetLastError(ERROR_SUCCESS);
  return kTrue;
}

// One call closes either kind: the kind comes from the handle itself, and a value find does not
// know is tried as a manager handle.
BOOL EmulatedWindows::CloseServiceHandle(SC_HANDLE hSCObject) {
  const std::uintptr_t value = handle_value(hSCObject);
  const HandleObject* any = handles_.find(value);
  const HandleKind kind = (any != nullptr && any->kind == HandleKind::service) ? HandleKind::service
                                                                                : HandleKind::sc_manager;
  std::optional<HandleObject> object = handles_.remove(value, kind);
  if (!object) return fail(ERROR_INVALID_HANDLE);
  if (object->kind == HandleKind::service) {
    if (Service* service = services_.find(object->name)) {
      --service->open_handles;
      // Read before collect, which may remove the service and leave the pointer dangling. Deletion
      // is logged only if the service was marked and is now gone.
      const bool deleting = service->marked_for_delete;
      services_.collect(object->name);
      if (deleting && services_.find(object->name) == nullptr) {
        journal_.record(Source::service, "service deleted", object->name, "");
      }
    }
  }
  // Closing leaves the last error as it was, as on Windows (see CloseHandle).
  return kTrue;
}

}  // namespace korlix::machine
