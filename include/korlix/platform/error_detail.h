// The driver's own words on the calling thread's last refused request or
// refused start ("port 0x0064 is not among the ports this user may use"),
// kept beside the Win32 error code, which says only what kind of failure it
// was. A platform that hears the driver's words sets them; a real Windows
// keeps its driver's words in the kernel's log, and sets none.
//
// Per thread, in a fixed buffer: setting them allocates nothing.
#pragma once

#include <string_view>

namespace korlix::platform {

// Replaces the thread's words (cut to the buffer, about 500 characters).
void set_error_detail(std::string_view words) noexcept;
void clear_error_detail() noexcept;
// The thread's words; empty when the last request gave none.
const char* error_detail() noexcept;

}  // namespace korlix::platform
