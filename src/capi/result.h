// The outcome of a C interface call: 1 or 0, and the calling thread's last
// error, kept per thread as GetLastError keeps it.
#pragma once

#include <cstdint>
#include <new>

#include <korlix/win32/types.h>

namespace korlix::capi {

// Sets the call's result: records `error` as the thread's last error (what
// korlix_last_error returns) and returns 1 for ERROR_SUCCESS, 0 for anything
// else. A failure also gets its words for the call that failed (`call`, the
// korlix_ function, named by the compiler where the default is taken:
// korlix_error_detail), with the driver's own words when the platform heard
// some during the call. The helpers below pass their caller's name on.
std::int32_t set_result(std::uint32_t error, const char* call = __builtin_FUNCTION()) noexcept;
std::uint32_t last_error() noexcept;
const char* last_error_detail() noexcept;

// Runs `body`, which returns a Win32 error code (ERROR_SUCCESS when it did
// its work), and sets the call's result to that code. Nothing thrown crosses
// into C: what `body` throws sets an error instead, ERROR_NOT_ENOUGH_MEMORY
// for memory running out and ERROR_GEN_FAILURE for anything else.
template <class Body>
std::int32_t set_result_of(Body&& body, const char* call = __builtin_FUNCTION()) noexcept {
  try {
    return set_result(body(), call);
  } catch (const std::bad_alloc&) {
    return set_result(win32::ERROR_NOT_ENOUGH_MEMORY, call);
  } catch (...) {
    return set_result(win32::ERROR_GEN_FAILURE, call);
  }
}

}  // namespace korlix::capi
