#pragma once

#include <memory>

#include <korlix/platform/backend.h>

namespace korlix::platform {

// Builds the backend a program gets when it installs none: the emulated PC
// with the default machine and a real-time clock. Defined by the emulated
// backend.
std::unique_ptr<Backend> make_default_backend();

}  // namespace korlix::platform
