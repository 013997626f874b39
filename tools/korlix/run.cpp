// The program's dispatch: the command line understood, then handed to its
// command.

#include <cstdio>
#include <exception>
#include <string>

#include <Port_32.h>

#include "commands.h"

namespace korlix::cli {
namespace {

// Goes to stdout when help is asked for, and to stderr with an error or when there are no
// arguments.
constexpr std::string_view kHelp =
    "Usage: korlix COMMAND [options]\n"
    "\n"
    "Runs the TKorlix component on an emulated PC with an emulated Windows and\n"
    "the KORLIXHW driver (or, with --platform host, on this machine's own ports).\n"
    "\n"
    "Commands:\n"
    "  info      open and close the driver link and tell what happened\n"
    "  port      read and write I/O ports (byte, word, 32-bit)\n"
    "  fifo      move a run of bytes or words through one port, from or to a file\n"
    "  print     print a file on the emulated printer, byte by byte or in batches\n"
    "  lpt       show a parallel port's pins and printer signals\n"
    "  hdd       identify an IDE disk (GetHDDInfo)\n"
    "  scancode  put keyboard scan codes into the keyboard controller (PutScanCode)\n"
    "  palette   load a component package into a design host and list it\n"
    "  driver    let a group use the driver (driver allow GROUP)\n"
    "  version   the program's version and edition (also --version)\n"
    "  help      this help\n"
    "\n"
    "Every command takes --help, and the machine options (see korlix info --help).\n";

// Order matters. --version wins over anything that parsed. A recognised command then runs and
// handles its own --help and parse errors. Only after that do parse errors, help and "no command"
// get the top-level text.
int run_command_line(std::span<const std::string_view> args) {
  if (args.empty()) {
    std::fputs(kHelp.data(), stderr);
    return kExitUsage;
  }
  const CommandLine line = parse_command_line(args, Port_32::kEditionA);
  // --version answers whatever else the line holds, as long as it parses.
  if (line.version && line.error.empty()) {
    std::printf("%s %s (edition %s)\n", Port_32::kEditionA ? "korlix-a" : "korlix", KORLIX_VERSION,
                Port_32::kEditionA ? "A" : "B");
    return kExitOk;
  }
  switch (line.command) {
    case Command::info: return run_info(line);
    case Command::port: return run_port(line);
    case Command::fifo: return run_fifo(line);
    case Command::print: return run_print(line);
    case Command::lpt: return run_lpt(line);
    case Command::hdd: return run_hdd(line);
    case Command::scancode: return run_scancode(line);
    case Command::palette: return run_palette(line);
    case Command::driver: return run_driver(line);
    // These have no runner of their own; they fall through to the answers below.
    case Command::none:
    case Command::help:
    case Command::version:
      break;
  }
  // A parse error with no recognised command is reported with the full command list and the usage
  // exit status.
  if (!line.error.empty()) {
    std::fprintf(stderr, "korlix: %s\n\n%s", line.error.c_str(), kHelp.data());
    return kExitUsage;
  }
  if (line.help) {
    std::fputs(kHelp.data(), stdout);
    return kExitOk;
  }
  // Only a line that parsed with no command and no --help gets here.
  std::fprintf(stderr, "korlix: no command given\n\n%s", kHelp.data());
  return kExitUsage;
}

}  // namespace

// Nothing ends the program by an exception: a machine the system refuses
// (no memory for it, memfd_create not allowed) is a failure with a message.
int run_korlix(std::span<const std::string_view> args) {
  // An exception from any command ends here as a message and kExitFailed, instead of ending the
  // program.
  try {
    return run_command_line(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korlix: %s\n", e.what());
    return kExitFailed;
  }
}

}  // namespace korlix::cli
