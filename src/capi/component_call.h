// How a C interface call runs on its korlix_t's component: the checks every
// call makes (a korlix_t, an open link where it needs one, a buffer where
// it moves data), the platform's last error looked at afterwards, and a
// read's value handed out only when the call succeeded.
#pragma once

#include <cstdint>

#include <Port_32.h>
#include <korlix/platform/error_detail.h>
#include <korlix/platform/port_trap.h>
#include <korlix/platform/win32_calls.h>

#include "object.h"
#include "result.h"

namespace korlix::capi {

// Whether an operation works only on an open link. The component quietly
// does nothing on a closed one (reads give 255); here that is an error.
enum class Link { any, open };

// Runs `body` on k's component, once k is there and its link is as `link`
// asks, and sets the call's result: 1 when neither `body` refused the
// arguments (it returns an error code, or ERROR_SUCCESS to go on) nor the
// platform recorded a failure while it ran. Nothing thrown crosses into C,
// and a port instruction of the direct path (HardAccess off) that nothing
// could perform fails the call with ERROR_PRIVILEGE_NOT_HELD instead of
// ending the process.
template <class Body>
inline std::int32_t run_on_component(korlix_t* k, Link link, Body&& body,
                                     const char* call = __builtin_FUNCTION()) noexcept {
  if (k == nullptr) return set_result(win32::ERROR_INVALID_PARAMETER, call);
  if (link == Link::open && !k->component.ActiveHW()) return set_result(win32::ERROR_NOT_READY, call);
  return korlix::capi::set_result_of([&]() -> std::uint32_t {
    win32::SetLastError(win32::ERROR_SUCCESS);
    platform::clear_error_detail();
    const platform::port::RefusedInstructionsFail direct_path;
    const std::uint32_t refused = body(k->component);
    std::uint32_t error = refused != win32::ERROR_SUCCESS ? refused : win32::GetLastError();
    if (error == win32::ERROR_SUCCESS && direct_path.refused()) error = win32::ERROR_PRIVILEGE_NOT_HELD;
    k->waveform.drain();
    return error;
  }, call);
}

// A read: the value reaches `out` only when the call succeeded, so that a
// failed read never leaves something that looks like a value read.
template <class T, class Read>
inline std::int32_t read_into(korlix_t* k, Link link, T* out, Read&& read,
                              const char* call = __builtin_FUNCTION()) noexcept {
  if (out == nullptr) return set_result(win32::ERROR_INVALID_PARAMETER, call);
  T value{};
  const std::int32_t ok = run_on_component(k, link, [&](Port_32::TKorlix& c) {
    value = static_cast<T>(read(c));
    return win32::ERROR_SUCCESS;
  }, call);
  if (ok != 0) *out = value;
  return ok;
}

// Runs an operation that needs the open link and has nothing to give back.
template <class Operation>
inline std::int32_t run_on_open_link(korlix_t* k, Operation&& operation,
                                     const char* call = __builtin_FUNCTION()) noexcept {
  return run_on_component(k, Link::open, [&](Port_32::TKorlix& c) {
    operation(c);
    return win32::ERROR_SUCCESS;
  }, call);
}

// Runs an operation on the open link that moves `count` elements through
// the caller's `buffer` (a run through one port, or a list of port
// commands): a buffer is needed unless there is nothing to move.
template <class Buffer, class Operation>
inline std::int32_t run_with_buffer(korlix_t* k, std::uint16_t count, Buffer* buffer, Operation&& operation,
                                    const char* call = __builtin_FUNCTION()) noexcept {
  if (buffer == nullptr && count != 0) return set_result(win32::ERROR_INVALID_PARAMETER, call);
  return run_on_open_link(k, operation, call);
}

}  // namespace korlix::capi
