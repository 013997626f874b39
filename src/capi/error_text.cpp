// Error texts: the component's words for a code, or the symbolic name the
// Win32 surface knows.

#include "error_text.h"

#include <Port_32.h>

#include <korlix/win32/types.h>

namespace korlix::capi {
namespace {

// A code without words of its own: its symbolic name where the Win32 surface
// knows one; otherwise a static text (a formatted number would need storage
// that outlives the call).
const char* fallback_text(std::uint32_t code) noexcept {
  const char* name = win32::error_name(code);
  if (name[0] != '\0') return name;
  return "an error this library has no words for (see korlix_last_error for its number)";
}

}  // namespace

const char* error_text(std::uint32_t code) noexcept {
  if (const char* text = Port_32::ErrorText(code)) return text;
  return fallback_text(code);
}

}  // namespace korlix::capi
