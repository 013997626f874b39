// korlix print and korlix lpt: the parallel port through the component's
// public operations, the way an application drives a printer.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "centronics.h"
#include "commands.h"
#include "files.h"
#include "port_operations.h"
#include "session.h"

namespace korlix::cli {
namespace {

// The file is read whole before the first byte goes out; a larger one (or an
// endless stream) is refused rather than read until memory runs out.
constexpr std::size_t kMaxPrintFile = std::size_t{1} << 30;

constexpr std::string_view kPrintUsage =
    "Usage: korlix print FILE [--paper OUT] [--direct] [--batch] [--port N] [machine options]\n"
    "\n"
    "Prints FILE on the printer at parallel port N (default 1) with the Centronics\n"
    "handshake: wait while busy, put the byte on the data pins, strobe; stops with\n"
    "a message when the printer is offline, out of paper or in error, and says how\n"
    "many bytes went out.\n"
    "  --paper OUT   write what the emulated printer printed to OUT\n"
    "  --direct      port instructions in the process instead of driver requests\n"
    "  --batch       the handshake as port command lists (PortControl), 4096 bytes\n"
    "                in each driver request, the driver waiting on busy; the lists\n"
    "                always go to the driver, --direct or not\n"
    "  --port N      the parallel port (LPTNumber) to print on\n";

constexpr std::string_view kLptUsage =
    "Usage: korlix lpt [N] [--direct] [machine options]\n"
    "\n"
    "Shows the pins and printer signals of parallel port N (default 1).\n";

class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), shown_(isatty(STDOUT_FILENO) != 0 && total != 0) {}
  void update(std::size_t done) {
    if (!shown_) return;
    const int percent = static_cast<int>(done * 100 / total_);
    if (percent == last_) return;
    last_ = percent;
    const int filled = percent * 40 / 100;
    std::printf("\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(40 - filled), '.').c_str(), percent);
    std::fflush(stdout);
  }
  void finish() {
    if (shown_ && last_ >= 0) std::putchar('\n');
  }

 private:
  std::size_t total_;
  bool shown_;
  int last_ = -1;
};

struct PrintArgs {
  std::string file;
  std::string paper;
  bool direct = false;
  bool batch = false;
  std::uint32_t port = 1;
};

// Reads the command's own options from what the machine options left.
std::string take_print_args(const std::vector<std::string>& rest, PrintArgs& args) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == "--direct") {
      args.direct = true;
    } else if (rest[i] == "--batch") {
      args.batch = true;
    } else if (rest[i] == "--paper" || rest[i] == "--port") {
      if (rest[i] == "--paper") {
        args.paper = rest[++i];
        if (args.paper.empty()) return "--paper needs a file name";
      } else if (!parse_number(rest[++i], 3, args.port) || args.port == 0) {
        return "--port wants 1, 2 or 3";
      }
    } else {
      files.push_back(rest[i]);
    }
  }
  if (files.size() != 1) return "print wants exactly one file";
  args.file = files[0];
  return {};
}

}  // namespace

int run_print(std::span<const std::string_view> args) {
  PrintArgs print;
  ParseResult parsed = parse_machine_options(args, {{"--direct", "--batch"}, {"--paper", "--port"}});
  if (parsed.options.help) return print_usage(kPrintUsage, false);
  if (parsed.error.empty()) parsed.error = take_print_args(parsed.rest, print);
  if (parsed.error.empty() && !print.paper.empty() && parsed.options.platform != "emulated") {
    parsed.error = "--paper is the emulated printer's paper; on the host platform the paper is real";
  }
  if (!parsed.error.empty()) return print_usage(kPrintUsage, true, "korlix print: " + parsed.error);

  const InputFile input = read_input(print.file, kMaxPrintFile);
  if (!input.error.empty()) {
    std::fprintf(stderr, "korlix print: %s\n", input.error.c_str());
    return kExitFailed;
  }
  const std::vector<std::uint8_t>& bytes = input.bytes;

  Session session(parsed.options);
  if (!session.open("print")) return kExitFailed;
  Port_32::TKorlix& k = session.korlix();
  k.SetHardAccess(!print.direct);
  if (!session.select_parallel_port(print.port, "print")) return kExitFailed;
  std::printf("Printing %s (%zu bytes) on LPT%u %s%s\n", print.file.c_str(), bytes.size(), print.port,
              print.direct ? "with port instructions in the process" : "through the driver",
              print.batch ? ", in port command lists" : "");

  const std::uint64_t start = session.pc().clock().now_us();
  Progress progress(bytes.size());
  const auto update = [&](std::size_t sent) { progress.update(sent); };
  const centronics::Result result =
      print.batch ? centronics::print_batched(k, bytes, update) : centronics::print(k, bytes, update);
  progress.finish();
  const double ms = static_cast<double>(session.pc().clock().now_us() - start) / 1000.0;

  bool paper_written = true;
  if (!print.paper.empty()) {
    const machine::Printer* printer = session.pc().printer();
    const std::string error = printer == nullptr ? "no printer is attached to this machine"
                                                 : write_output(print.paper, printer->printed());
    if (!error.empty()) {
      std::fprintf(stderr, "korlix print: the printed paper: %s\n", error.c_str());
      paper_written = false;
    } else {
      std::printf("What the printer printed: %s (%zu bytes)\n", print.paper.c_str(), printer->printed().size());
    }
  }
  if (result.stop != centronics::Stop::none && result.sent < bytes.size()) {
    std::fprintf(stderr, "korlix print: %s; printing stopped after %zu of %zu bytes\n",
                 centronics::describe(result.stop), result.sent, bytes.size());
    return kExitFailed;
  }
  std::printf("Printed %zu bytes in %.1f ms of machine time", result.sent, ms);
  if (result.stop != centronics::Stop::none) std::printf(" (then: %s)", centronics::describe(result.stop));
  std::putchar('\n');
  return paper_written ? kExitOk : kExitFailed;
}

int run_lpt(std::span<const std::string_view> args) {
  ParseResult parsed = parse_machine_options(args, {{"--direct"}, {}});
  if (parsed.options.help) return print_usage(kLptUsage, false);
  const bool direct = std::erase(parsed.rest, "--direct") != 0;
  std::uint32_t number = 1;
  std::string problem = parsed.error;
  if (problem.empty() && parsed.rest.size() > 1) problem = "lpt wants at most one port number";
  if (problem.empty() && parsed.rest.size() == 1 && (!parse_number(parsed.rest[0], 3, number) || number == 0)) {
    problem = "the port number is 1, 2 or 3";
  }
  if (!problem.empty()) return print_usage(kLptUsage, true, "korlix lpt: " + problem);

  Session session(parsed.options);
  if (!session.open("lpt")) return kExitFailed;
  Port_32::TKorlix& k = session.korlix();
  k.SetHardAccess(!direct);
  if (!session.select_parallel_port(number, "lpt")) return kExitFailed;
  std::printf("LPT%u: what GetPin reads on each pin (levels on the connector)\n\n", number);
  static const char* const kNames[] = {"nStrobe", "D0",        "D1",     "D2",       "D3",    "D4",
                                       "D5",      "D6",        "D7",     "nAck",     "Busy",  "PaperEnd",
                                       "Select",  "nAutoFeed", "nError", "nInit",    "nSelectIn"};
  std::puts(" pin  signal     register  level");
  for (Port_32::Byte pin = 1; pin <= 17; ++pin) {
    const char* reg = Port_32::PinsPort[pin] == 0 ? "data" : Port_32::PinsPort[pin] == 1 ? "status" : "control";
    std::printf(" %3u  %-10s %-8s  %s\n", unsigned{pin}, kNames[pin - 1], reg, k.GetPin(pin) ? "high" : "low");
  }
  const auto yes = [](bool b) { return b ? "True " : "False"; };
  std::printf("\nSignals: GetLPTAckwl %s  GetLPTBusy %s  GetLPTPaperEnd %s  GetLPTSlct %s  GetLPTError %s\n",
              yes(k.GetLPTAckwl()), yes(k.GetLPTBusy()), yes(k.GetLPTPaperEnd()), yes(k.GetLPTSlct()),
              yes(k.GetLPTError()));
  std::printf("Printer: %s\n", centronics::describe(centronics::printer_problem(k)));
  return kExitOk;
}

}  // namespace korlix::cli
