// The words for a Win32 error code: korlix_error_text's, the same for every
// call, and what the code means for the call that failed.
#pragma once

#include <cstdint>
#include <string_view>

namespace korlix::capi {

// "ERROR_NOT_READY: the driver link is not open"; for a code without words,
// its symbolic name or a text saying there are none. Static text, valid for
// the life of the process.
const char* error_text(std::uint32_t code) noexcept;

// "ERROR_NOT_READY", or "an error" for a code without a name.
const char* error_name(std::uint32_t code) noexcept;

// What `code` means when the C function `call` (korlix_get_port_b, ...)
// failed with it: a forbidden port for a port access, rights for the
// driver's installation. Static text.
const char* call_words(std::string_view call, std::uint32_t code) noexcept;

}  // namespace korlix::capi
