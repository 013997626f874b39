// The outcome of a C interface call: 1 or 0, and the calling thread's last
// error, kept per thread as GetLastError keeps it.
#pragma once

#include <cstdint>
#include <new>

#include <korlix/win32/types.h>

namespace korlix::capi {

// Records `error` as the thread's last and returns 1 for ERROR_SUCCESS, 0
// for anything else.
std::int32_t finish(std::uint32_t error) noexcept;
std::uint32_t last_error() noexcept;

// Runs `body`, which returns a Win32 error code (ERROR_SUCCESS when it did
// its work), and finishes with that code. Nothing thrown crosses into C:
// memory running out is ERROR_NOT_ENOUGH_MEMORY, anything else
// ERROR_GEN_FAILURE.
template <class Body>
std::int32_t answer(Body&& body) noexcept {
  try {
    return finish(body());
  } catch (const std::bad_alloc&) {
    return finish(win32::ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    return finish(win32::ERROR_GEN_FAILURE);
  }
}

}  // namespace korlix::capi
