// The outcome of a C interface call: 1 or 0, and the calling thread's last
// error, kept per thread as GetLastError keeps it.
#pragma once

#include <cstdint>

namespace korlix::capi {

// Records `error` as the thread's last and returns 1 for ERROR_SUCCESS, 0
// for anything else.
std::int32_t finish(std::uint32_t error) noexcept;
std::uint32_t last_error() noexcept;

}  // namespace korlix::capi
