// korlix's whole command line, understood in one place (CLI11): which command,
// the machine it runs on, and the command's own options and words.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine_options.h"

namespace korlix::cli {

enum class Command : std::uint8_t { none, help, version, info, port, fifo, print, lpt, hdd, scancode, palette, driver };

struct CommandLine {
  Command command = Command::none;
  std::string name;  // the command as typed, for messages ("print")
  MachineOptions machine;
  bool help = false;        // COMMAND --help (or korlix --help)
  bool version = false;     // korlix --version
  bool direct = false;      // port, fifo, print, lpt: port instructions in the process
  bool batch = false;       // print: port command lists
  std::string paper;        // print --paper
  std::string vcd;          // print, lpt --vcd
  bool list = false;        // lpt --list
  bool latency = false;     // lpt --latency [N]
  std::string latency_writes;  // its N as typed; empty: the default
  std::uint32_t print_port = 1;  // print --port
  bool plain = true;        // hdd --plain / --no-plain
  bool raw = false;         // hdd --raw
  bool hdparm = false;      // hdd --hdparm
  bool exact = false;       // hdd --exact
  std::string to;           // driver allow --to: the Linux host's copy
  std::vector<std::string> words;  // the positional arguments, in order
  std::vector<std::string> args;   // everything after the command name, as given
  std::string error;               // empty when the line was understood
};

// Parses `args` (everything after the program name). Edition A's hdd has no
// --plain / --no-plain. Never throws; a bad line is reported in `error`, and
// `command` still names the command when it was recognised (for its usage).
CommandLine parse_command_line(std::span<const std::string_view> args, bool edition_a);

}  // namespace korlix::cli
