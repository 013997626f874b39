#include <korlix/machine/windows/emulated_windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORLIX_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KORLIX_ASAN 1
#endif
#if KORLIX_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include <korlix/base/ascii.h>
#include <korlix/machine/clock.h>
#include <korlix/machine/journal.h>

namespace korlix::machine {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::size_t kMaxServiceName = 256;
// Rights a caller without administrator rights still gets from the manager.
constexpr DWORD kScManagerUserRights = SC_MANAGER_CONNECT | 0x0004u /*enumerate*/ | 0x0010u /*query lock*/ |
                                       0x00020000u /*read control*/;
constexpr DWORD kServiceUserRights = SERVICE_QUERY_STATUS | 0x0001u /*query config*/ | 0x0008u /*enumerate deps*/ |
                                     0x0080u /*interrogate*/ | 0x00020000u /*read control*/;

// Last error is per thread, as on the platform.
// Initial-exec where the format has it: the library is loaded with the
// program, never opened later, and every request sets it.
#if defined(__ELF__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local DWORD t_last_error = ERROR_SUCCESS;

std::uintptr_t handle_value(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }
HANDLE as_handle(std::uintptr_t value) { return reinterpret_cast<HANDLE>(value); }  // NOLINT(performance-no-int-to-ptr)
SC_HANDLE as_sc_handle(std::uintptr_t value) { return reinterpret_cast<SC_HANDLE>(value); }  // NOLINT

bool valid_service_name(const char* name) {
  if (name == nullptr) return false;
  const std::string_view text(name);
  return !text.empty() && text.size() <= kMaxServiceName && text.find_first_of("/\\") == std::string_view::npos;
}

// The access a new open may have and still share with an open handle, and
// the other way round.
bool shares(DWORD existing_access, DWORD existing_share, DWORD access, DWORD share) {
  const auto conflicts = [](DWORD acc, DWORD shr) {
    return ((acc & GENERIC_READ) != 0 && (shr & FILE_SHARE_READ) == 0) ||
           ((acc & GENERIC_WRITE) != 0 && (shr & FILE_SHARE_WRITE) == 0);
  };
  return !conflicts(access, existing_share) && !conflicts(existing_access, share);
}

// Under AddressSanitizer the part of the reused system buffer that a request
// did not get stays poisoned while the driver works on it, so that a read or
// write past what the request gave is caught as it would be in a buffer of
// its own.
class GuardedTail {
 public:
  GuardedTail(std::span<std::uint8_t> whole, std::size_t used) : tail_(whole.subspan(used)) {
#if KORLIX_ASAN
    ASAN_POISON_MEMORY_REGION(tail_.data(), tail_.size());
#endif
  }
  ~GuardedTail() {
#if KORLIX_ASAN
    ASAN_UNPOISON_MEMORY_REGION(tail_.data(), tail_.size());
#endif
  }
  GuardedTail(const GuardedTail&) = delete;
  GuardedTail& operator=(const GuardedTail&) = delete;

 private:
  std::span<std::uint8_t> tail_;
};

// Between the caller's buffer and the system buffer. Nearly every request
// is one 48-byte request block: copied inline, its size known, not through
// a call.
constexpr std::size_t kCommonRequestSize = 48;
void copy_buffer(void* to, const void* from, std::size_t size) {
  if (size == kCommonRequestSize) {
    std::memcpy(to, from, kCommonRequestSize);
  } else {
    std::memcpy(to, from, size);
  }
}

}  // namespace

struct EmulatedWindows::LoadedDriver {
  std::unique_ptr<KernelDriver> driver;
  std::string service;        // the service that loaded it; empty for a VxD
  bool linked = true;         // the device name answers opens
  bool stop_pending = false;  // stopped while handles were open
  bool unload_on_last_close = false;  // a 9x VxD loaded with FILE_FLAG_DELETE_ON_CLOSE
  bool permanent = false;     // a 9x VxD loaded at boot
  unsigned open_handles = 0;
};

EmulatedWindows::EmulatedWindows(const WindowsConfig& config, Clock& clock, Journal& journal)
    : config_(config), clock_(clock), journal_(journal) {
  if (config_.driver_file_present) {
    files_.add(driver_file_path(), is_nt() ? FileKind::korlixhw_sys : FileKind::korlixhw_vxd);
  }
  if (config_.driver != DriverSetup::absent && is_nt()) {
    services_.add(Service{std::string(kDriverName), std::string(kDriverName), SERVICE_KERNEL_DRIVER,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, driver_file_path()});
  }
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
  if (!start_driver(error)) throw std::invalid_argument(std::string("the VxD cannot be loaded at boot: ") + error_name(error));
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

// ---------------------------------------------------------------- devices

HANDLE EmulatedWindows::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                    LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                    HANDLE) {
  if (lpFileName == nullptr || *lpFileName == '\0') return fail_with(invalid_handle_value(), ERROR_PATH_NOT_FOUND);
  const std::string_view path(lpFileName);
  if (path.substr(0, kDevicePrefix.size()) != kDevicePrefix) {
    // Only the device namespace is emulated; files are there to be found by
    // the service manager and the VxD loader, not opened.
    return fail_with(invalid_handle_value(), files_.exists(path) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  }
  const std::string device = base::to_upper_ascii(path.substr(kDevicePrefix.size()));
  if (!is_nt() && device.size() > 4 && device.ends_with(".VXD")) {
    return open_vxd(std::string_view(device).substr(0, device.size() - 4), dwFlagsAndAttributes);
  }
  return open_device(device, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
}

HANDLE EmulatedWindows::open_device(std::string_view device, DWORD access, DWORD share, DWORD disposition,
                                    DWORD flags) {
  if (device != kDriverName || !device_present()) return fail_with(invalid_handle_value(), ERROR_FILE_NOT_FOUND);
  if (is_nt() && disposition != OPEN_EXISTING) return fail_with(invalid_handle_value(), ERROR_INVALID_PARAMETER);
  if (is_nt() && config_.device_admin_only && !config_.administrator) {
    return fail_with(invalid_handle_value(), ERROR_ACCESS_DENIED);
  }
  const HandleKind kind = is_nt() ? HandleKind::device : HandleKind::vxd;
  if (is_nt()) {
    for (const auto& open : handles_.open_handles()) {
      if (open.object.kind == kind && open.object.name == device &&
          !shares(open.object.access, open.object.share, access, share)) {
        return fail_with(invalid_handle_value(), ERROR_SHARING_VIOLATION);
      }
    }
  }
  if (handles_.full(kind)) return fail_with(invalid_handle_value(), ERROR_TOO_MANY_OPEN_FILES);
  const std::uint64_t context = loaded_->driver->open();
  ++loaded_->open_handles;
  return as_handle(*handles_.add(HandleObject{kind, std::string(device), access, share, flags, context}));
}

HANDLE EmulatedWindows::open_vxd(std::string_view module, DWORD flags) {
  if (module != kDriverName) return fail_with(invalid_handle_value(), ERROR_FILE_NOT_FOUND);
  if (handles_.full(HandleKind::vxd)) return fail_with(invalid_handle_value(), ERROR_TOO_MANY_OPEN_FILES);
  if (!loaded_) {
    // The VxD loader looks in the system directory, then the Windows directory.
    const std::string candidates[] = {config_.windows_directory + "\\SYSTEM\\KORLIXHW.VXD",
                                      config_.windows_directory + "\\KORLIXHW.VXD"};
    std::optional<FileKind> kind;
    for (const std::string& candidate : candidates) {
      if ((kind = files_.find(candidate))) break;
    }
    if (!kind) return fail_with(invalid_handle_value(), ERROR_FILE_NOT_FOUND);
    if (*kind != FileKind::korlixhw_vxd) return fail_with(invalid_handle_value(), ERROR_BAD_EXE_FORMAT);
    DWORD error = 0;
    if (!start_driver(error)) return fail_with(invalid_handle_value(), error);
    journal_.record(Source::service, "vxd load", "KORLIXHW.VXD", "loaded");
  }
  if ((flags & FILE_FLAG_DELETE_ON_CLOSE) != 0 && !loaded_->permanent) loaded_->unload_on_last_close = true;
  const std::uint64_t context = loaded_->driver->open();
  ++loaded_->open_handles;
  return as_handle(*handles_.add(HandleObject{HandleKind::vxd, std::string(module), 0, 0, flags, context}));
}

BOOL EmulatedWindows::CloseHandle(HANDLE hObject) {
  const std::uintptr_t value = handle_value(hObject);
  const HandleKind kind = is_nt() ? HandleKind::device : HandleKind::vxd;
  std::optional<HandleObject> object = handles_.remove(value, kind);
  if (!object) return fail(ERROR_INVALID_HANDLE);
  if (loaded_) {
    loaded_->driver->close(object->context);
    --loaded_->open_handles;
    if (loaded_->open_handles == 0) {
      if (loaded_->stop_pending) {
        unload_driver();
      } else if (loaded_->unload_on_last_close) {
        journal_.record(Source::service, "vxd unload", "KORLIXHW.VXD", "last handle closed");
        loaded_.reset();
      }
    }
  }
  SetLastError(ERROR_SUCCESS);
  return kTrue;
}

BOOL EmulatedWindows::DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                      LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                                      LPOVERLAPPED lpOverlapped) {
  const HandleKind kind = is_nt() ? HandleKind::device : HandleKind::vxd;
  HandleObject* object = handles_.find(handle_value(hDevice), kind);
  if (object == nullptr || !loaded_) return fail(ERROR_INVALID_HANDLE);
  if (lpOverlapped != nullptr) return fail(ERROR_INVALID_PARAMETER);  // this device works synchronously only
  if (is_nt() && lpBytesReturned == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if ((lpInBuffer == nullptr && nInBufferSize != 0) || (lpOutBuffer == nullptr && nOutBufferSize != 0)) {
    return fail(ERROR_NOACCESS);
  }
  if (lpBytesReturned != nullptr) *lpBytesReturned = 0;
  const DWORD system_size = std::max(nInBufferSize, nOutBufferSize);
  if (system_size > kMaxRequestSize) return fail(ERROR_NOT_ENOUGH_MEMORY);
  // Buffered I/O: the driver works on a zeroed copy, never on the caller's
  // memory. The small requests of every port access reuse one buffer; a
  // larger one gets its own.
  std::unique_ptr<std::uint8_t[]> large;
  std::span<std::uint8_t> system_buffer;
  if (system_size <= small_buffer_.size()) {
    system_buffer = std::span<std::uint8_t>(small_buffer_).first(system_size);
  } else {
    large.reset(new std::uint8_t[system_size]);  // not zeroed here: the input covers most of it
    system_buffer = std::span<std::uint8_t>(large.get(), system_size);
  }
  const GuardedTail guard(small_buffer_, system_buffer.data() == small_buffer_.data() ? system_size : 0);
  if (nInBufferSize != 0) copy_buffer(system_buffer.data(), lpInBuffer, nInBufferSize);
  // Only what the input does not cover needs zeroing.
  std::fill(system_buffer.begin() + nInBufferSize, system_buffer.end(), std::uint8_t{0});
  const DriverCompletion done =
      loaded_->driver->device_control(object->context, dwIoControlCode, system_buffer, nInBufferSize, nOutBufferSize);
  if (done.error != ERROR_SUCCESS) return fail(done.error);
  const DWORD returned = std::min(done.information, nOutBufferSize);
  if (returned != 0) copy_buffer(lpOutBuffer, system_buffer.data(), returned);
  if (lpBytesReturned != nullptr) *lpBytesReturned = returned;
  SetLastError(ERROR_SUCCESS);
  return kTrue;
}

// ---------------------------------------------------------------- services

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
  SetLastError(ERROR_SUCCESS);
  return as_sc_handle(*handles_.add(HandleObject{HandleKind::sc_manager, "SERVICESACTIVE", dwDesiredAccess}));
}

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
  if (const Service* existing = services_.find(lpServiceName)) {
    return fail_with<SC_HANDLE>(nullptr,
                                existing->marked_for_delete ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
  }
  if (handles_.full(HandleKind::service)) return fail_with<SC_HANDLE>(nullptr, ERROR_TOO_MANY_OPEN_FILES);
  Service& service = services_.add(Service{lpServiceName, lpDisplayName != nullptr ? lpDisplayName : lpServiceName,
                                           dwServiceType, dwStartType, dwErrorControl, lpBinaryPathName});
  ++service.open_handles;
  journal_.record(Source::service, "service created", service.name, "image " + service.image_path);
  SetLastError(ERROR_SUCCESS);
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

bool EmulatedWindows::start_driver(DWORD& error) {
  DriverImage::Refusal refusal{ERROR_BAD_EXE_FORMAT, "the driver file holds no code this machine runs"};
  std::unique_ptr<KernelDriver> driver =
      image_ != nullptr ? image_->load(config_.release.flavour, refusal) : nullptr;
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
  if (!start_driver(error)) return false;
  loaded_->service = base::to_upper_ascii(service_name);
  services_.find(service_name)->state = ServiceState::running;
  journal_.record(Source::service, "driver loaded", std::string(service_name), "device \\\\.\\KORLIXHW created");
  return true;
}

void EmulatedWindows::unload_driver() {
  const std::string service_name = loaded_->service;
  loaded_.reset();
  if (Service* service = services_.find(service_name)) {
    service->state = ServiceState::stopped;
    ++service->stops;
    journal_.record(Source::service, "driver unloaded", service_name, "service stopped");
    services_.collect(service_name);
  }
}

BOOL EmulatedWindows::StartServiceA(SC_HANDLE hService, DWORD, LPCSTR*) {
  const HandleObject* handle = handles_.find(handle_value(hService), HandleKind::service);
  if (handle == nullptr) return fail(ERROR_INVALID_HANDLE);
  if ((handle->access & SERVICE_START) == 0) return fail(ERROR_ACCESS_DENIED);
  Service* service = services_.find(handle->name);
  if (service->marked_for_delete) return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (service->state != ServiceState::stopped) return fail(ERROR_SERVICE_ALREADY_RUNNING);
  if (service->start_type == SERVICE_DISABLED) return fail(ERROR_SERVICE_DISABLED);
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
      const bool deleting = service->marked_for_delete;
      services_.collect(object->name);
      if (deleting && services_.find(object->name) == nullptr) {
        journal_.record(Source::service, "service deleted", object->name, "");
      }
    }
  }
  SetLastError(ERROR_SUCCESS);
  return kTrue;
}

}  // namespace korlix::machine
