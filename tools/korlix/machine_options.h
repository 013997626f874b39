// The options that choose the emulated machine a korlix command runs on.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/emulated/platform.h>

namespace korlix::cli {

struct MachineOptions {
  emulated::MachineConfig config = emulated::default_machine();
  // "emulated" or "host" (KORLIX_PLATFORM chooses the default).
  std::string platform = "emulated";
  // The ports the host platform adds to its defaults (--ports, or
  // KORLIX_HOST_PORTS).
  std::string host_ports;
  bool trace = false;
  bool help = false;
};

// The platform the options describe: the emulated PC they configure, or the
// host platform with the Windows they configure. Never throws on options
// parse_machine_options accepted.
std::unique_ptr<emulated::EmulatedPlatform> make_platform(const MachineOptions& options);

struct ParseResult {
  MachineOptions options;
  std::vector<std::string> rest;  // arguments that are not machine options, in order
  std::string error;              // empty when the arguments were understood
};

// The options a command takes besides the machine options: they are left in
// `rest` (with their value) for the command to read.
struct CommandOptions {
  std::vector<std::string_view> flags;
  std::vector<std::string_view> with_value;
};

// Takes the machine options out of `args` (everything after the command name)
// and leaves the others in `rest`. Never throws; a bad option or value is
// reported in `error`.
ParseResult parse_machine_options(std::span<const std::string_view> args, const CommandOptions& own = {});

// The help text of the machine options, for every command's --help.
std::string_view machine_options_help() noexcept;

}  // namespace korlix::cli
