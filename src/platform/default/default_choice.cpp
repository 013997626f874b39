/*
 * Lets a program pick the default platform and a host port list in code, before the default
 * backend is made. choose_default checks the name and the list, then stores them under a mutex.
 * take_default_choice hands them over and marks the choice taken, and from then on every new
 * choice is refused as too late.
 */
#include <korlix/platform/default_choice.h>

#include <algorithm>
#include <array>
#include <mutex>

#include <korlix/korlixhw/port_list.h>
#include <korlix/platform/backend.h>

namespace korlix::platform {
namespace {

struct PlatformName {
  std::string_view name;
  bool in_this_build;
};

// Known names that this build lacks are kept in the table, so they are refused as not built rather
// than as unknown.
constexpr std::array kPlatforms{
    PlatformName{"emulated", true},
    PlatformName{"host", KORLIX_HAS_HOST_PLATFORM != 0},
#if defined(_WIN32)
    PlatformName{"windows", true},
#else
    PlatformName{"windows", false},
#endif
};

// The choice waiting for the default, and whether the default took it.
struct Pending {
  std::mutex mutex;
  DefaultChoice choice;
  bool taken = false;
};

Pending& pending() {
  // The state is never deleted, so its mutex still exists for calls that come during process exit.
  static Pending* const state = new Pending;  // kept for the process, as the default is
  return *state;
}

}  // namespace

ChoiceRefused choose_default(std::string_view platform, std::string_view host_ports) {
  const auto* known = std::find_if(kPlatforms.begin(), kPlatforms.end(),
                                   [&](const PlatformName& p) { return p.name == platform; });
  if (known == kPlatforms.end()) return ChoiceRefused::unknown_platform;
  if (!known->in_this_build) return ChoiceRefused::not_in_this_build;
  // The list is parsed only to check it; an empty list skips the check.
  if (!host_ports.empty()) {
    korlixhw::PortList list;
    if (korlixhw::parse_port_list(host_ports, list).problem != korlixhw::ListProblem::none) {
      return ChoiceRefused::unreadable_ports;
    }
  }
  Pending& state = pending();
  const std::lock_guard lock(state.mutex);
  // Refused once the default took its choice, or once any backend is installed, since the choice
  // could no longer have effect.
  if (state.taken || installed() != nullptr) return ChoiceRefused::too_late;
  state.choice = DefaultChoice{std::string(platform), std::string(host_ports)};
  return ChoiceRefused::none;
}

DefaultChoice take_default_choice() {
  Pending& state = pending();
  const std::lock_guard lock(state.mutex);
  // Marked taken even when nothing was chosen, so a later choose_default always fails.
  state.taken = true;
  return state.choice;
}

}  // namespace korlix::platform
