// The default backend's choice, for the process's backend (process_backend.cpp).
#pragma once

#include <korlix/platform/backend.h>

namespace korlix::platform {

// The platform KORLIX_PLATFORM names (the emulated PC when it names none, or
// one this build has not), created once; throws when the system refuses it.
Backend& create_default_backend();

}  // namespace korlix::platform
