// Which platform a program gets when it installs none: the embedded emulated
// PC, unless KORLIX_PLATFORM names another. Programs then run on real
// hardware unchanged (KORLIX_PLATFORM=host on Linux, KORLIX_PLATFORM=windows
// on Windows: the real system and its KORLIXHW.SYS) and never by accident.
#include <cstdio>
#include <string_view>

#include <korlix/emulated/platform.h>
#include <korlix/platform/backend.h>
#include <korlix/platform/environment.h>
#if KORLIX_HAS_HOST_PLATFORM
#include <korlix/host/platform.h>
#endif
#if defined(_WIN32)
#include <memory>

#include <korlix/platform/windows_backend.h>
#endif

#include "defaults.h"
#include "unavailable_backend.h"

namespace korlix::platform {
namespace {

#if defined(_WIN32)
// Created once, on the first call that asks for it, and kept for the process.
Backend& windows_default() {
  static const std::unique_ptr<Backend> windows = make_windows_backend();
  return *windows;
}
#endif

Backend& create_default_backend() {
  const char* chosen = caller_setting("KORLIX_PLATFORM");
  const std::string_view name = chosen != nullptr ? chosen : "";
#if KORLIX_HAS_HOST_PLATFORM
  if (name == "host") return host::create_default();
#endif
#if defined(_WIN32)
  if (name == "windows") return windows_default();
#endif
  if (!name.empty() && name != "emulated") {
    std::fprintf(stderr,
                 "korlix: KORLIX_PLATFORM=%.*s is not a platform of this build; running on the emulated PC\n",
                 static_cast<int>(name.size()), name.data());
  }
  return emulated::create_default();
}

}  // namespace

Backend& current() {
  if (Backend* backend = installed()) return *backend;
  try {
    return install_if_none(create_default_backend());
  } catch (...) {
    // Not installed: the next call tries again, as the system may give
    // next time what it refused now.
    return unavailable_backend(error_of(std::current_exception()));
  }
}

}  // namespace korlix::platform
