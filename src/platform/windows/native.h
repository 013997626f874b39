// The real kernel32 and advapi32 calls the Windows backend makes, in plain
// integer and pointer types: this header is what our Win32 surface and the
// platform's <windows.h> share, so neither sees the other's names.
#pragma once

#include <cstdint>

namespace korlix::platform::windows::native {

using Handle = void*;  // a kernel object or a service control manager handle

// Results as the system gives them: 0 or a null handle for a failure
// (invalid_handle() for create_file), the reason in last_error().
std::uint32_t get_version();
std::uint32_t get_windows_directory(char* buffer, std::uint32_t size);
Handle create_file(const char* name, std::uint32_t access, std::uint32_t share, void* security,
                   std::uint32_t disposition, std::uint32_t flags, Handle template_file);
Handle invalid_handle();
int close_handle(Handle object);
int device_io_control(Handle device, std::uint32_t code, void* in, std::uint32_t in_size, void* out,
                      std::uint32_t out_size, std::uint32_t* returned);
std::uint32_t last_error();
void set_last_error(std::uint32_t code);
void sleep(std::uint32_t milliseconds);
bool performance_counter(std::int64_t& count);
bool performance_frequency(std::int64_t& frequency);

Handle open_sc_manager(const char* machine, const char* database, std::uint32_t access);
Handle create_service(Handle manager, const char* name, const char* display_name, std::uint32_t access,
                      std::uint32_t type, std::uint32_t start_type, std::uint32_t error_control,
                      const char* binary_path, const char* load_order_group, std::uint32_t* tag_id,
                      const char* dependencies, const char* start_name, const char* password);
Handle open_service(Handle manager, const char* name, std::uint32_t access);
int start_service(Handle service, std::uint32_t argc, const char** argv);
// `status` is a SERVICE_STATUS: seven 32-bit words, the same in both headers.
int control_service(Handle service, std::uint32_t control, void* status);
int delete_service(Handle service);
int close_service_handle(Handle object);

}  // namespace korlix::platform::windows::native
