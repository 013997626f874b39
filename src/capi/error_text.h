// The words for a Win32 error code that korlix_error_text gives.
#pragma once

#include <cstdint>

namespace korlix::capi {

// "ERROR_NOT_READY: the driver link is not open"; for a code without words,
// "error 1234". Static text, valid for the life of the process.
const char* error_text(std::uint32_t code) noexcept;

}  // namespace korlix::capi
