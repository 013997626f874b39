// The emulated Windows' device namespace: opening the KORLIXHW device (or
// loading the 9x VxD), closing handles, and the driver requests, with
// buffered I/O as the I/O manager does it.
#include <korlix/machine/windows/emulated_windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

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
#include <korlix/machine/journal.h>

#include "loaded_driver.h"

namespace korlix::machine {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)
using windows_handles::as_handle;
using windows_handles::handle_value;

constexpr std::string_view kDevicePrefix = "\\\\.\\";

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

}  // namespace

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
  if (is_nt() && !device_lets_in()) {
    std::string openers;
    for (const std::string& sid : loaded_->driver->device_openers()) openers += (openers.empty() ? "" : ", ") + sid;
    journal_.record(Source::service, "device open refused", "\\\\.\\KORLIXHW",
                    "the device lets in " + openers + " only", ERROR_ACCESS_DENIED, true);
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
  std::uint64_t context = 0;
  if (const DWORD error = loaded_->driver->open(!is_nt() || config_.administrator, context); error != ERROR_SUCCESS) {
    return fail_with(invalid_handle_value(), error);
  }
  ++loaded_->open_handles;
  return as_handle(*handles_.add(HandleObject{kind, std::string(device), access, share, flags, context}));
}

bool EmulatedWindows::device_lets_in() const {
  const std::vector<std::string> openers = loaded_->driver->device_openers();
  for (const std::string& sid : token()) {
    for (const std::string& opener : openers) {
      if (base::iequals(sid, opener)) return true;
    }
  }
  return false;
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
    if (!start_driver({}, error)) return fail_with(invalid_handle_value(), error);
    journal_.record(Source::service, "vxd load", "KORLIXHW.VXD", "loaded");
  }
  if ((flags & FILE_FLAG_DELETE_ON_CLOSE) != 0 && !loaded_->permanent) loaded_->unload_on_last_close = true;
  // Windows 9x knows no users: whoever runs a program may do everything.
  std::uint64_t context = 0;
  if (const DWORD error = loaded_->driver->open(true, context); error != ERROR_SUCCESS) {
    return fail_with(invalid_handle_value(), error);
  }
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
  // As on Windows, a handle closed leaves the last error as it was: a
  // caller's clean-up after a failure must not wash out why it failed.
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
  if (nInBufferSize != 0) std::memcpy(system_buffer.data(), lpInBuffer, nInBufferSize);
  // Only what the input does not cover needs zeroing.
  std::fill(system_buffer.begin() + nInBufferSize, system_buffer.end(), std::uint8_t{0});
  const DriverCompletion done =
      loaded_->driver->device_control(object->context, dwIoControlCode, system_buffer, nInBufferSize, nOutBufferSize);
  if (done.error != ERROR_SUCCESS) return fail(done.error);
  const DWORD returned = std::min(done.information, nOutBufferSize);
  if (returned != 0) std::memcpy(lpOutBuffer, system_buffer.data(), returned);
  if (lpBytesReturned != nullptr) *lpBytesReturned = returned;
  // Success leaves the last error untouched, as on Windows: an operation
  // made of several requests still shows the one that failed.
  return kTrue;
}

}  // namespace korlix::machine
