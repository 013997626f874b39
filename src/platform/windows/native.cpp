// The calls into the real system. Only <windows.h> and native.h meet here:
// our Win32 surface (TRUE, INVALID_HANDLE_VALUE, ERROR_*, CreateFileA, ...)
// stays out of reach of the platform's macros.
#include <windows.h>

#include "native.h"

namespace korlix::platform::windows::native {
namespace {

// dwords() reinterprets a std::uint32_t pointer as LPDWORD, and the native.h declarations use
// std::uint32_t wherever the system takes a DWORD; both rely on the sizes matching.
static_assert(sizeof(DWORD) == sizeof(std::uint32_t), "a DWORD is 32 bits on every Windows");
static_assert(sizeof(SERVICE_STATUS) == 7 * sizeof(std::uint32_t));

// Service handles cross native.h as the plain void* Handle and are cast back to the system's
// SC_HANDLE type before each call.
SC_HANDLE sc(Handle h) { return static_cast<SC_HANDLE>(h); }
// A null pointer stays null through the cast, so an omitted tag id or byte count passes straight
// through.
LPDWORD dwords(std::uint32_t* p) { return reinterpret_cast<LPDWORD>(p); }

}  // namespace

std::uint32_t get_version() { return ::GetVersion(); }

std::uint32_t get_windows_directory(char* buffer, std::uint32_t size) { return ::GetWindowsDirectoryA(buffer, size); }

Handle create_file(const char* name, std::uint32_t access, std::uint32_t share, void* security,
                   std::uint32_t disposition, std::uint32_t flags, Handle template_file) {
  // A null `security` gives the object the default security descriptor.
  return ::CreateFileA(name, access, share, static_cast<LPSECURITY_ATTRIBUTES>(security), disposition, flags,
                       template_file);
}

// CreateFileA reports failure with this value rather than a null handle, so callers compare its
// result against it.
Handle invalid_handle() { return INVALID_HANDLE_VALUE; }

// The system's BOOL comes back as int: nonzero on success, and zero on failure, with the reason in
// last_error().
int close_handle(Handle object) { return ::CloseHandle(object); }

int device_io_control(Handle device, std::uint32_t code, void* in, std::uint32_t in_size, void* out,
                      std::uint32_t out_size, std::uint32_t* returned) {
  // No OVERLAPPED structure is ever passed, and the byte count goes through dwords() without a
  // copy.
  return ::DeviceIoControl(device, code, in, in_size, out, out_size, dwords(returned), nullptr);
}

std::uint32_t last_error() { return ::GetLastError(); }
void set_last_error(std::uint32_t code) { ::SetLastError(code); }
void sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

bool performance_counter(std::int64_t& count) {
  ::LARGE_INTEGER value;
  // On failure `count` is left as it was, and the caller sees only false.
  if (::QueryPerformanceCounter(&value) == FALSE) return false;
  count = value.QuadPart;
  return true;
}

bool performance_frequency(std::int64_t& frequency) {
  ::LARGE_INTEGER value;
  if (::QueryPerformanceFrequency(&value) == FALSE) return false;
  frequency = value.QuadPart;
  return true;
}

Handle open_sc_manager(const char* machine, const char* database, std::uint32_t access) {
  // A null machine and database name the local machine and its active services database.
  return ::OpenSCManagerA(machine, database, access);
}

Handle create_service(Handle manager, const char* name, const char* display_name, std::uint32_t access,
                      std::uint32_t type, std::uint32_t start_type, std::uint32_t error_control,
                      const char* binary_path, const char* load_order_group, std::uint32_t* tag_id,
                      const char* dependencies, const char* start_name, const char* password) {
  return ::CreateServiceA(sc(manager), name, display_name, access, type, start_type, error_control, binary_path,
                          load_order_group, dwords(tag_id), dependencies, start_name, password);
}

Handle open_service(Handle manager, const char* name, std::uint32_t access) {
  return ::OpenServiceA(sc(manager), name, access);
}

int start_service(Handle service, std::uint32_t argc, const char** argv) {
  return ::StartServiceA(sc(service), argc, argv);
}

int control_service(Handle service, std::uint32_t control, void* status) {
  // `status` must point at a buffer of seven 32-bit words, which the system fills with the
  // service's state.
  return ::ControlService(sc(service), control, static_cast<LPSERVICE_STATUS>(status));
}

int delete_service(Handle service) { return ::DeleteService(sc(service)); }
int close_service_handle(Handle object) { return ::CloseServiceHandle(sc(object)); }

}  // namespace korlix::platform::windows::native
