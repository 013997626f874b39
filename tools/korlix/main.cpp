// korlix: try the TKorlix component on the emulated PC from the command line.

#include <cstdio>
#include <string_view>
#include <vector>

#include "commands.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: korlix COMMAND [options]\n"
    "\n"
    "Runs the TKorlix component on an emulated PC with an emulated Windows and\n"
    "the stand-in KORLIXHW driver.\n"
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
    "  help      this help\n"
    "\n"
    "Every command takes --help, and the machine options (see korlix info --help).\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kHelp.data(), args.empty() ? stderr : stdout);
    return args.empty() ? korlix::cli::kExitUsage : korlix::cli::kExitOk;
  }
  const std::string_view command = args[0];
  const std::span<const std::string_view> rest(args.data() + 1, args.size() - 1);
  if (command == "info") return korlix::cli::run_info(rest);
  if (command == "port") return korlix::cli::run_port(rest);
  if (command == "fifo") return korlix::cli::run_fifo(rest);
  if (command == "print") return korlix::cli::run_print(rest);
  if (command == "lpt") return korlix::cli::run_lpt(rest);
  if (command == "hdd") return korlix::cli::run_hdd(rest);
  if (command == "scancode") return korlix::cli::run_scancode(rest);
  if (command == "palette") return korlix::cli::run_palette(rest);
  std::fprintf(stderr, "korlix: unknown command '%.*s'\n\n%s", static_cast<int>(command.size()), command.data(),
               kHelp.data());
  return korlix::cli::kExitUsage;
}
