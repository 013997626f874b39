/*
 * Gives a program a backend that fails each Win32 call it implements with one stored error, and
 * turns the exception that stopped the default platform from being built into that error. error_of
 * maps the exception, unavailable_backend stores the result in one shared instance, and each
 * failing call copies it into the calling thread's own last error, where GetLastError finds it.
 */
#include "unavailable_backend.h"

#include <atomic>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

namespace korlix::platform {
namespace {

namespace w = win32;

constexpr w::DWORD kWindowsXpVersion = 0x0A280105u;

class UnavailableBackend final : public Backend {
 public:
  // Relaxed is enough: the value stands alone, and a thread that reads an older one still fails,
  // only with the earlier reason.
  void set_error(DWORD error) noexcept { error_.store(error, std::memory_order_relaxed); }

  const char* name() const noexcept override { return "unavailable"; }
  DWORD GetVersion() override { return kWindowsXpVersion; }
  UINT GetWindowsDirectoryA(LPSTR, UINT) override { return fail(UINT{0}); }
  HANDLE CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) override {
    return fail(w::invalid_handle_value());
  }
  BOOL CloseHandle(HANDLE) override { return fail(w::kFalse); }
  BOOL DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) override {
    return fail(w::kFalse);
  }
  // Both this and SetLastError touch only the thread-local value, so a program that sets its own
  // error reads it back until its next failing call.
  DWORD GetLastError() override { return t_last_error; }
  void SetLastError(DWORD dwErrCode) override { t_last_error = dwErrCode; }
  void Sleep(DWORD) override {}
  BOOL QueryPerformanceCounter(LARGE_INTEGER*) override { return fail(w::kFalse); }
  BOOL QueryPerformanceFrequency(LARGE_INTEGER*) override { return fail(w::kFalse); }
  SC_HANDLE OpenSCManagerA(LPCSTR, LPCSTR, DWORD) override { return fail(SC_HANDLE{nullptr}); }
  SC_HANDLE CreateServiceA(SC_HANDLE, LPCSTR, LPCSTR, DWORD, DWORD, DWORD, DWORD, LPCSTR, LPCSTR, LPDWORD, LPCSTR,
                           LPCSTR, LPCSTR) override {
    return fail(SC_HANDLE{nullptr});
  }
  SC_HANDLE OpenServiceA(SC_HANDLE, LPCSTR, DWORD) override { return fail(SC_HANDLE{nullptr}); }
  BOOL StartServiceA(SC_HANDLE, DWORD, LPCSTR*) override { return fail(w::kFalse); }
  BOOL ControlService(SC_HANDLE, DWORD, LPSERVICE_STATUS) override { return fail(w::kFalse); }
  BOOL DeleteService(SC_HANDLE) override { return fail(w::kFalse); }
  BOOL CloseServiceHandle(SC_HANDLE) override { return fail(w::kFalse); }

 private:
  template <class Result>
  Result fail(Result result) noexcept {
    // The error is read at call time, so a backend obtained before a later failed build reports
    // that later reason.
    t_last_error = error_.load(std::memory_order_relaxed);
    return result;
  }

  // One per thread, as Win32's last error is; it starts at 0 in every thread.
  static thread_local DWORD t_last_error;
  std::atomic<DWORD> error_{w::ERROR_GEN_FAILURE};
};

thread_local w::DWORD UnavailableBackend::t_last_error = 0;

w::DWORD error_of_errno(int error) noexcept {
  switch (error) {
    case ENOMEM: return w::ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return w::ERROR_TOO_MANY_OPEN_FILES;
    case EPERM:
    case EACCES: return w::ERROR_ACCESS_DENIED;
    case ENOSYS: return w::ERROR_NOT_SUPPORTED;
    default: return w::ERROR_GEN_FAILURE;
  }
}

}  // namespace

win32::DWORD error_of(std::exception_ptr failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return w::ERROR_NOT_ENOUGH_MEMORY;
  } catch (const std::system_error& e) {
#if defined(_WIN32)
    // There the system's own codes are Win32's already.
    if (e.code().category() == std::system_category()) return static_cast<w::DWORD>(e.code().value());
#endif
    // Off Windows both categories carry errno values: a system_error built from ENOMEM gives
    // ERROR_NOT_ENOUGH_MEMORY; any other category gives ERROR_GEN_FAILURE.
    return e.code().category() == std::generic_category() || e.code().category() == std::system_category()
               ? error_of_errno(e.code().value())
               : w::ERROR_GEN_FAILURE;
  } catch (const std::invalid_argument&) {
    return w::ERROR_INVALID_PARAMETER;
  } catch (...) {
    return w::ERROR_GEN_FAILURE;
  }
}

Backend& unavailable_backend(win32::DWORD error) noexcept {
  // Part of the process's default platform: what the latest attempt to
  // build it met.
  static UnavailableBackend backend;
  // Each call overwrites the error for every holder of the single instance, so the reason is that
  // of the latest failed attempt.
  backend.set_error(error);
  return backend;
}

}  // namespace korlix::platform
