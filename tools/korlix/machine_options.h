// The options that choose the emulated machine a korlix command runs on.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/emulated/platform.h>

namespace korlix::cli {

struct MachineOptions {
  emulated::MachineConfig config = emulated::default_machine();
  bool trace = false;
  bool help = false;
};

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
