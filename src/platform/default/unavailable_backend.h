// The backend a program gets when its default platform could not be built
// (the system refused the emulated PC's memory, say): every call fails with
// the reason as its last error, so that OpenDriver returns False and
// GetLastError says why. The component raises nothing; neither does this.
#pragma once

#include <exception>

#include <korlix/platform/backend.h>

namespace korlix::platform {

// The Win32 error that tells why building a platform threw `failure`.
win32::DWORD error_of(std::exception_ptr failure) noexcept;

// A backend whose calls all fail with `error` (GetVersion, which cannot
// fail, answers as Windows XP, so that a component goes on to fail at
// opening the driver).
Backend& unavailable_backend(win32::DWORD error) noexcept;

}  // namespace korlix::platform
