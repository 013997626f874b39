// What a program may choose of the platform it gets without setup, in place
// of its caller's environment (KORLIX_PLATFORM, KORLIX_HOST_PORTS): for a
// program or library that sets its platform in code, as the C interface's
// callers do. The default is made by the process's first Win32 call, so
// the choice must come before it.
//
// A choice is the program's own, not its caller's: it counts in
// secure-execution mode too. It widens nothing the host's rules forbid:
// the host platform's ports are still those its administrator allows.
#pragma once

#include <string>
#include <string_view>

namespace korlix::platform {

struct DefaultChoice {
  std::string platform;    // "emulated", "host" or "windows"
  std::string host_ports;  // KORLIX_HOST_PORTS's form; empty: none beyond the defaults
};

enum class ChoiceRefused {
  none,
  too_late,            // the process's backend is made or installed already
  unknown_platform,    // not a platform name
  not_in_this_build,   // a platform this build does not have
  unreadable_ports,    // host_ports is not a list of ports
};

// Records the choice for the default to come. Thread-safe; the first
// default made takes it, and later choices are too late.
ChoiceRefused choose_default(std::string_view platform, std::string_view host_ports);

// The choice, for the default being made: marks it taken. Empty platform
// when none was made (the environment decides).
DefaultChoice take_default_choice();

}  // namespace korlix::platform
