// The options that choose the emulated machine a korlix command runs on.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <korlix/emulated/emulated_platform.h>

namespace korlix::cli {

struct MachineOptions {
  emulated::MachineConfig config = emulated::default_machine();
  // "emulated" or "host" (KORLIX_PLATFORM chooses the default).
  std::string platform = "emulated";
  // The ports the person running korlix asks the host platform to add to
  // its defaults (--ports, or KORLIX_HOST_PORTS).
  std::string host_ports;
  bool trace = false;
};

// The platform the options describe: the emulated PC they configure, or the
// host platform with the Windows they configure. Throws when the system
// refuses the machine, or when korlix runs with more privilege than its user
// and --ports asks for ports beyond those it may then touch.
std::unique_ptr<in_process::InProcessPlatform> make_platform(const MachineOptions& options);

// Each machine option's name and whether it takes a value, for the command
// line to register them all from the table that applies them.
void for_each_machine_option(const std::function<void(std::string_view name, bool takes_value)>& visit);

// Applies the machine options `given` (name and value, in the order given;
// other names are left alone) over the defaults and KORLIX_PLATFORM /
// KORLIX_HOST_PORTS, and checks that they fit together. Returns what is
// wrong, or nothing.
std::string apply_machine_options(std::span<const std::pair<std::string, std::string>> given, MachineOptions& options);

// The help text of the machine options, for every command's --help.
std::string_view machine_options_help() noexcept;

}  // namespace korlix::cli
