// Error texts: the component's words for a code, or the symbolic name the
// Win32 surface knows, and the words a code has for one kind of call.

#include "error_text.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// The kinds of call whose failures read differently.
enum class CallKind { port, open, close, drive, waveform, choice };

struct CallOfKind {
  std::string_view call;
  CallKind kind;
};

// Every call not listed here moves ports (or asks the driver about them).
constexpr std::array kCallKinds{
    CallOfKind{"korlix_open_driver", CallKind::open},
    CallOfKind{"korlix_close_driver", CallKind::close},
    CallOfKind{"korlix_get_hdd_info", CallKind::drive},
    CallOfKind{"korlix_choose_platform", CallKind::choice},
    CallOfKind{"korlix_emulated_record_waveform", CallKind::waveform},
    CallOfKind{"korlix_emulated_stop_waveform", CallKind::waveform},
};

struct KindWords {
  CallKind kind;
  std::uint32_t code;
  const char* words;
};

namespace w = win32;

constexpr std::array kKindWords{
    KindWords{CallKind::port, w::ERROR_ACCESS_DENIED,
              "the driver refused the port: it is not among the ports this user may use (an administrator lists "
              "them), or the keyboard controller's ports are closed to the driver"},
    KindWords{CallKind::drive, w::ERROR_ACCESS_DENIED,
              "the driver refused the disk controller's ports: they are not among the ports this user may use"},
    KindWords{CallKind::open, w::ERROR_ACCESS_DENIED,
              "installing and starting the driver takes an administrator, and opening it an administrator or a "
              "member of the group an administrator allowed (korlix driver allow GROUP shows how)"},
    KindWords{CallKind::open, w::ERROR_PATH_NOT_FOUND, "the driver's file or device path does not exist"},
    KindWords{CallKind::open, w::ERROR_SHARING_VIOLATION,
              "another program, or another korlix_t of this one, has the driver open: close it there first"},
    KindWords{CallKind::drive, w::ERROR_BAD_UNIT, "no drive answers at that index"},
    KindWords{CallKind::port, w::ERROR_BAD_UNIT, "the device asked for is not there"},
    KindWords{CallKind::waveform, w::ERROR_PATH_NOT_FOUND,
              "the waveform file cannot be made there: a directory on its path is missing or may not be written"},
    KindWords{CallKind::waveform, w::ERROR_BUSY, "this korlix_t records a waveform already: stop that first"},
    KindWords{CallKind::port, w::ERROR_BUSY, "the device is busy"},
    KindWords{CallKind::choice, w::ERROR_BUSY,
              "the process uses its platform already: choose it before any other korlix call"},
    KindWords{CallKind::choice, w::ERROR_NOT_SUPPORTED, "this build of korlix does not have that platform"},
    KindWords{CallKind::choice, w::ERROR_INVALID_PARAMETER,
              "the platform is not \"emulated\", \"host\" or \"windows\", or the ports are not a list of ports "
              "and ranges"},
};

CallKind kind_of(std::string_view call) noexcept {
  const auto* found = std::find_if(kCallKinds.begin(), kCallKinds.end(),
                                   [&](const CallOfKind& entry) { return entry.call == call; });
  return found != kCallKinds.end() ? found->kind : CallKind::port;
}

}  // namespace

const char* error_text(std::uint32_t code) noexcept {
  if (const char* text = Port_32::ErrorText(code)) return text;
  return fallback_text(code);
}

const char* error_name(std::uint32_t code) noexcept {
  const char* name = win32::error_name(code);
  return name[0] != '\0' ? name : "an error";
}

const char* call_words(std::string_view call, std::uint32_t code) noexcept {
  const CallKind kind = kind_of(call);
  if (kind == CallKind::close) {
    return "the link is closed, but the driver's service could not be stopped or removed as the open left it to be";
  }
  const auto* found = std::find_if(kKindWords.begin(), kKindWords.end(),
                                   [&](const KindWords& entry) { return entry.kind == kind && entry.code == code; });
  if (found != kKindWords.end()) return found->words;
  // The code's own words, without the name the detail already gives.
  const char* text = error_text(code);
  const char* after_name = std::strstr(text, ": ");
  return after_name != nullptr ? after_name + 2 : text;
}

}  // namespace korlix::capi
