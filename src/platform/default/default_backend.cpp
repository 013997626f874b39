// Which platform a program gets when it installs none: the embedded emulated
// PC, unless KORLIX_PLATFORM names another. Programs then run on real
// hardware unchanged (KORLIX_PLATFORM=host on Linux, KORLIX_PLATFORM=windows
// on Windows: the real system and its KORLIXHW.SYS) and never by accident.
#include <cstdio>
#include <string_view>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/platform/backend.h>
#include <korlix/platform/default_choice.h>
#include <korlix/platform/environment.h>
#if KORLIX_HAS_HOST_PLATFORM
#include <korlix/host/host_platform.h>
#endif
#if defined(_WIN32)
#include <memory>

#include <korlix/platform/windows_backend.h>
#endif

#include "default_backend.h"

namespace korlix::platform {
namespace {

#if defined(_WIN32)
// Created once, on the first call that asks for it, and kept for the
// process: never destroyed, as calls may come until the process is gone.
Backend& windows_default() {
  static Backend* const windows = make_windows_backend().release();
  return *windows;
}
#endif

}  // namespace

Backend& create_default_backend() {
  // What the program chose in code goes before what its caller set.
  const DefaultChoice choice = take_default_choice();
  const char* chosen = !choice.platform.empty() ? choice.platform.c_str() : caller_setting("KORLIX_PLATFORM");
  const std::string_view name = chosen != nullptr ? chosen : "";
#if KORLIX_HAS_HOST_PLATFORM
  if (name == "host") {
    return host::create_default(!choice.platform.empty() ? choice.host_ports.c_str()
                                                        : caller_setting("KORLIX_HOST_PORTS"));
  }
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

}  // namespace korlix::platform
