// korlix print and korlix lpt: the parallel port through the component's
// public operations, the way an application drives a printer.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <korlix/base/hex.h>
#include <korlix/platform/win32_calls.h>
#include <korlix/ports_found.h>
#include <korlix/printing/centronics.h>
#include "commands.h"
#include "files.h"
#include "pin_waveform_file.h"
#include "port_operations.h"
#include "progress_text.h"
#include "session.h"

namespace korlix::cli {
namespace {

// The file is read whole before the first byte goes out; a larger one (or an
// endless stream) is refused rather than read until memory runs out.
constexpr std::size_t kMaxPrintFile = std::size_t{1} << 30;

// Printed by answer_usage for --help and after any command-line problem. The static_assert below
// keeps the 292 in the --batch text equal to kRecordedBytesPerRequest.
constexpr std::string_view kPrintUsage =
    "Usage: korlix print FILE [--paper OUT] [--vcd OUT] [--direct] [--batch] [--port N]\n"
    "                         [machine options]\n"
    "\n"
    "Prints FILE on the printer at parallel port N (default 1) with the Centronics\n"
    "handshake: wait while busy, put the byte on the data pins, strobe; stops with\n"
    "a message when the printer is offline, out of paper or in error, and says how\n"
    "many bytes went out.\n"
    "  --paper OUT   write what the emulated printer printed to OUT\n"
    "  --vcd OUT     write the waveform of the port's pins to OUT, a Value Change\n"
    "                Dump for GTKWave, PulseView or sigrok-cli\n"
    "  --direct      port instructions in the process instead of driver requests\n"
    "  --batch       the handshake as port command lists (PortControl), 4096 bytes\n"
    "                in each driver request, the driver waiting on busy; the lists\n"
    "                always go to the driver, --direct or not; with --vcd, 292\n"
    "                bytes a request, so that the pins' log is read in time\n"
    "  --port N      the parallel port (LPTNumber) to print on\n";

static_assert(kRecordedBytesPerRequest == 292, "print's help names the bytes a request with --vcd");

// Shown by run_lpt through answer_usage. The parser does not check --list, --latency and --vcd
// against each other; run_lpt does.
constexpr std::string_view kLptUsage =
    "Usage: korlix lpt [N] [--direct] [--vcd OUT] [machine options]\n"
    "       korlix lpt [N] --latency [WRITES] [--direct] [machine options]\n"
    "       korlix lpt --list [machine options]\n"
    "\n"
    "Shows the pins and printer signals of parallel port N (default 1).\n"
    "  --vcd OUT     write the waveform of the port's pins while they were read\n"
    "                to OUT, a Value Change Dump\n"
    "  --latency [WRITES]\n"
    "                time WRITES writes of the port's data register (default\n"
    "                10000) by the chosen path: min, median, 99th percentile and\n"
    "                max per write, with an empty driver round trip beside them\n"
    "                and, on the Linux host, the bare write without the driver\n"
    "  --list        list the parallel ports the driver found: their registers,\n"
    "                their LPT numbers and where they were found (the BIOS's\n"
    "                table, a PCI card, the firmware, the kernel)\n";

// --paper and --vcd are the emulated machine's; on the host the paper and
// the pins are real.
std::string emulated_only(const CommandLine& line) {
  // The emulated platform accepts both options. Elsewhere --paper is checked before --vcd, so a
  // line with both names only the paper.
  if (line.machine.platform == "emulated") return {};
  if (!line.paper.empty()) return "--paper is the emulated printer's paper; on the host platform the paper is real";
  if (!line.vcd.empty()) return "--vcd records the emulated port's pins; on the host platform the pins are real";
  return {};
}

// Starts recording parallel port `number` when the command line asks for
// it; on failure says why on stderr and returns false.
bool start_waveform(const CommandLine& line, Session& session, unsigned number, std::optional<PinWaveformFile>& vcd) {
  // Without --vcd, vcd stays empty, so the print callback and finish_waveform skip it.
  if (line.vcd.empty()) return true;
  // Opening the file and tying it to the port's pins happens here; a failure is reported through
  // error(), which is checked next.
  vcd.emplace(line.vcd, session.pc().parallel_port(static_cast<int>(number)));
  if (vcd->error().empty()) return true;
  // On this path the callers return at once with a failure, without finishing the recording.
  std::fprintf(stderr, "korlix %s: the pins' waveform: %s\n", line.name.c_str(), vcd->error().c_str());
  return false;
}

// Ends the recording, if any, and tells how it went; false when the file
// is not a whole waveform.
bool finish_waveform(const CommandLine& line, std::optional<PinWaveformFile>& vcd) {
  // Nothing was recorded, so a run without --vcd never fails here.
  if (!vcd) return true;
  // Callers call this only after all printing or reading is done, so the file holds every change;
  // an empty string means success.
  const std::string error = vcd->finish();
  if (!error.empty()) {
    std::fprintf(stderr, "korlix %s: the pins' waveform: %s\n", line.name.c_str(), error.c_str());
    return false;
  }
  std::printf("The pins' waveform: %s (%llu changes)\n", line.vcd.c_str(),
              static_cast<unsigned long long>(vcd->changes()));
  return true;
}

// The progress line on a terminal (stderr, so that it never mixes into
// output that goes to a file or a pipe), redrawn a few times a second at
// most: a check of the clock per byte costs little, a redraw per byte would
// slow printing down.
class Progress {
 public:
  // shown_ is fixed once. When stderr is redirected or the file is empty, every update() returns
  // after a single check.
  explicit Progress(std::size_t total)
      : total_(total), shown_(isatty(STDERR_FILENO) != 0 && total != 0), start_(Clock::now()) {}
  void update(std::size_t sent) {
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    // After the first draw, the line is redrawn only once 250 ms have passed or when the last byte
    // went out, so it always ends on the final count. For example, after a draw at 0 ms, updates
    // at 100 and 200 ms are skipped and one at 260 ms is drawn.
    if (drawn_ && sent != total_ && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    drawn_ = true;
    const std::string text = progress_text(sent, total_, std::chrono::duration<double>(now - start_).count());
    // \r goes back to the start of the line, and ESC[K clears whatever a longer earlier text left
    // to the right.
    std::fprintf(stderr, "\r%s\x1B[K", text.c_str());
    std::fflush(stderr);
  }
  // The newline closes a drawn line so later messages start fresh; nothing is printed when the
  // line was never shown.
  void finish() {
    if (drawn_) std::fputc('\n', stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::size_t total_;
  bool shown_;
  // Because drawn_ starts false, the first update draws at once whatever the clock says; last_ is
  // read only after drawn_ is set.
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
};

}  // namespace

// Reads the whole file, opens the driver on the chosen port, and prints through centronics::print
// or print_batched. It then writes the optional paper and waveform files and turns the outcome
// into an exit status.
int run_print(const CommandLine& print) {
  std::string problem;
  // Exactly one word, the file, is allowed. Any other count, or an emulated-only option on the
  // host, becomes the problem that answer_usage reports.
  if (print.words.size() != 1) {
    problem = "print wants exactly one file";
  } else {
    problem = emulated_only(print);
  }
  // answer_usage returns a status for --help or any problem, and nothing when printing should go
  // ahead.
  if (const auto status = answer_usage(print, kPrintUsage, problem)) return *status;
  const std::string& file = print.words[0];

  // The whole file is read into memory, up to kMaxPrintFile bytes; read_input reports any failure
  // through error.
  const InputFile input = read_input(file, kMaxPrintFile);
  if (!input.error.empty()) {
    std::fprintf(stderr, "korlix print: %s\n", input.error.c_str());
    return kExitFailed;
  }
  const std::vector<std::uint8_t>& bytes = input.bytes;

  Session session(print.machine);
  if (!session.open("print")) return kExitFailed;
  Port_32::TKorlix& k = session.korlix();
  // The argument is the opposite of --direct: true routes port access through the driver, false
  // uses port instructions in the process, as the message below says.
  k.SetHardAccess(!print.direct);
  // This prints its own message when LPTNumber does not take the number or the port's table entry
  // is 0.
  if (!session.select_parallel_port(print.print_port, "print")) return kExitFailed;
  std::optional<PinWaveformFile> vcd;
  if (!start_waveform(print, session, print.print_port, vcd)) return kExitFailed;
  std::printf("Printing %s (%zu bytes) on LPT%u %s%s\n", file.c_str(), bytes.size(), print.print_port,
              print.direct ? "with port instructions in the process" : "through the driver",
              print.batch ? ", in port command lists" : "");

  // This is machine time from the platform's clock, not host time; Progress measures its rate with
  // the host's steady_clock instead.
  const std::uint64_t start = session.pc().clock().now_us();
  Progress progress(bytes.size());
  // A request the machine fails (a port another program holds) stops the
  // run at once: printing on would send bytes nobody takes. The probe for
  // the port's registers reads standard addresses the driver may refuse to
  // touch: those refusals are its answer, not a failure.
  machine::Journal& journal = session.pc().journal();
  // before marks the journal for the final refused_since check. failures and looked let the
  // callback walk the journal only when the failure count has moved.
  const std::uint64_t before = session.mark();
  std::uint64_t failures = journal.failures();
  std::uint64_t looked = before;
  // The print routines call this with the bytes sent so far, and a false return stops printing.
  // Because ports_refused is false, the probe's access-denied port refusals are passed over.
  // looked moves forward each time, so each failure is seen only once.
  const auto update = [&](std::size_t sent) {
    progress.update(sent);
    // Draining while printing reads the pins' log as it fills; this is why requests are smaller
    // with --vcd.
    if (vcd) vcd->drain();
    // An unchanged failure count means no new failed entry, so the journal is not searched once
    // per byte.
    if (journal.failures() == failures) return true;
    failures = journal.failures();
    const bool failed = session.failed_request_since(looked, false).has_value();
    looked = session.mark();
    return !failed;
  };
  centronics::Batch batch;
  // Smaller requests give the callback, and so drain(), a turn more often.
  if (vcd) batch.bytes_per_request = kRecordedBytesPerRequest;
  const centronics::Result result =
      print.batch ? centronics::print_batched(k, bytes, update, batch) : centronics::print(k, bytes, update);
  progress.finish();
  // Microseconds to milliseconds; for example, 2500 us of machine time shows as 2.5 ms.
  const double ms = static_cast<double>(session.pc().clock().now_us() - start) / 1000.0;
  // The waveform is finished whatever the result, so its file is complete even when printing
  // stopped early.
  const bool waveform_written = finish_waveform(print, vcd);

  bool paper_written = true;
  if (!print.paper.empty()) {
    // A machine without a printer gives a null here, and that is reported as the paper's error.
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
  // This also uses ports_refused false: any other failed driver or platform request after the mark
  // fails the run, and the message says how far printing got.
  if (session.refused_since(before, "korlix print: printing stopped after " + std::to_string(result.sent) + " of " +
                                         std::to_string(bytes.size()) + " bytes",
                            false)) {
    return kExitFailed;
  }
  // A stop that comes after every byte went out (say the printer reports paper end after the last
  // byte) is not a failure; it is shown as "(then: ...)" below.
  if (result.stop != centronics::Stop::none && result.sent < bytes.size()) {
    std::fprintf(stderr, "korlix print: %s; printing stopped after %zu of %zu bytes\n",
                 centronics::describe(result.stop), result.sent, bytes.size());
    return kExitFailed;
  }
  std::printf("Printed %zu bytes in %.1f ms of machine time", result.sent, ms);
  if (result.stop != centronics::Stop::none) std::printf(" (then: %s)", centronics::describe(result.stop));
  std::putchar('\n');
  // A paper or waveform file that could not be written fails the run, even when every byte was
  // printed.
  return paper_written && waveform_written ? kExitOk : kExitFailed;
}

namespace {

// Asks the opened driver for its parallel ports and prints one row per port: the LPT number or
// "-", the base and extended registers in four-digit hex, and where the port was found.
int list_ports(const CommandLine& line) {
  Session session(line.machine);
  if (!session.open("lpt")) return kExitFailed;
  // An empty optional means the request itself failed and the platform's last error says why. An
  // empty list is a valid answer.
  const std::optional<std::vector<FoundPort>> ports = found_parallel_ports(session.korlix());
  if (!ports) {
    const win32::DWORD error = win32::GetLastError();
    // ErrorText has words only for some codes; any other code is shown by its number.
    const char* words = Port_32::ErrorText(error);
    std::fprintf(stderr, "korlix lpt: the driver did not list its parallel ports: %s\n",
                 words != nullptr ? words : ("error " + std::to_string(error)).c_str());
    return kExitFailed;
  }
  if (ports->empty()) {
    std::puts("No parallel port was found: the BIOS's table lists none, and no card or driver of the system has one.");
    return kExitOk;
  }
  std::puts(" LPT   base    extended  found in");
  for (const FoundPort& port : *ports) {
    const std::string lpt = port.lpt_number != 0 ? "LPT" + std::to_string(port.lpt_number) : "-";
    std::string where = describe_origin(port);
    // Notes follow the origin: the kernel's parport number (except for ports found in the host
    // kernel), and whether another driver holds the port.
    if (port.parport && port.found_in != FoundIn::host_kernel) where += ", the kernel's parport" + std::to_string(*port.parport);
    if (port.held_elsewhere) where += "; held by another driver (lp)";
    // An extended address of 0 means there is none and prints as "-".
    std::printf(" %-5s %-7s %-9s %s\n", lpt.c_str(), base::hex(port.base, 4).c_str(),
                port.extended != 0 ? base::hex(port.extended, 4).c_str() : "-", where.c_str());
  }
  return kExitOk;
}

}  // namespace

// Has three modes: --list lists the driver's ports, --latency hands off to run_lpt_latency, and
// otherwise the port's 17 pins and five printer signals are read once and printed.
int run_lpt(const CommandLine& line) {
  const bool direct = line.direct;
  std::uint32_t number = 1;
  std::string problem;
  // --list must stand alone; any port number or other port option with it becomes a usage problem.
  if (line.list && (!line.words.empty() || direct || !line.vcd.empty() || line.latency)) {
    problem = "--list takes no port number, --direct, --vcd or --latency";
  }
  // A clean --list goes straight to the listing; a --list with a problem goes on to answer_usage
  // below.
  if (line.list && problem.empty()) {
    if (const auto status = answer_usage(line, kLptUsage, problem)) return *status;
    return list_ports(line);
  }
  if (line.words.size() > 1) problem = "lpt wants at most one port number";
  // With max 3, parse_number takes 0 to 3, decimal or hex, and 0 is refused here. So "2", "0x2"
  // and "2h" all select LPT2.
  if (problem.empty() && line.words.size() == 1 && (!parse_number(line.words[0], 3, number) || number == 0)) {
    problem = "the port number is 1, 2 or 3";
  }
  // The two modes conflict: the latency run only writes, and the waveform records reads.
  if (problem.empty() && line.latency && !line.vcd.empty()) problem = "--latency times writes; --vcd records reads";
  if (problem.empty()) problem = emulated_only(line);
  if (const auto status = answer_usage(line, kLptUsage, problem)) return *status;
  // The latency run gets the checked number, which is 1 when none was given.
  if (line.latency) return run_lpt_latency(line, number);

  Session session(line.machine);
  if (!session.open("lpt")) return kExitFailed;
  Port_32::TKorlix& k = session.korlix();
  k.SetHardAccess(!direct);
  if (!session.select_parallel_port(number, "lpt")) return kExitFailed;
  std::optional<PinWaveformFile> vcd;
  if (!start_waveform(line, session, number, vcd)) return kExitFailed;
  // Read first, told after: a register read the driver refused reads as
  // all ones, and levels that are not the port's are not shown.
  const std::uint64_t before = session.mark();
  // levels[i] holds pin i+1. All reads come before refused_since, so nothing from a refused read
  // is ever printed.
  bool levels[17] = {};
  for (Port_32::Byte pin = 1; pin <= 17; ++pin) levels[pin - 1] = k.GetPin(pin);
  // The order matches the names on the Signals line printed below.
  const bool signals[5] = {k.GetLPTAckwl(), k.GetLPTBusy(), k.GetLPTPaperEnd(), k.GetLPTSlct(), k.GetLPTError()};
  // The printer's state is read here with the other registers, so the refusal check below covers
  // it too.
  const char* const printer = centronics::describe(centronics::printer_problem(k));
  // ports_refused keeps its default of true, unlike print: any refused register read fails lpt,
  // because a refused read shows as all ones.
  if (session.refused_since(before, "korlix lpt: the port's registers could not be read")) {
    // The recording is still closed, but its result is ignored because the exit status is already
    // a failure.
    finish_waveform(line, vcd);
    return kExitFailed;
  }
  std::printf("LPT%u: what GetPin reads on each pin (levels on the connector)\n\n", number);
  static const char* const kNames[] = {"nStrobe", "D0",        "D1",     "D2",       "D3",    "D4",
                                       "D5",      "D6",        "D7",     "nAck",     "Busy",  "PaperEnd",
                                       "Select",  "nAutoFeed", "nError", "nInit",    "nSelectIn"};
  std::puts(" pin  signal     register  level");
  for (Port_32::Byte pin = 1; pin <= 17; ++pin) {
    // PinsPort is indexed by pin number: 0 means the data register, 1 the status register, and any
    // other value the control register.
    const char* reg = Port_32::PinsPort[pin] == 0 ? "data" : Port_32::PinsPort[pin] == 1 ? "status" : "control";
    std::printf(" %3u  %-10s %-8s  %s\n", unsigned{pin}, kNames[pin - 1], reg, levels[pin - 1] ? "high" : "low");
  }
  // The trailing blank in "True " keeps the columns the same width as "False".
  const auto yes = [](bool b) { return b ? "True " : "False"; };
  std::printf("\nSignals: GetLPTAckwl %s  GetLPTBusy %s  GetLPTPaperEnd %s  GetLPTSlct %s  GetLPTError %s\n",
              yes(signals[0]), yes(signals[1]), yes(signals[2]), yes(signals[3]), yes(signals[4]));
  std::printf("Printer: %s\n", printer);
  // The waveform is finished after every read, so the exit status fails here only on its file.
  return finish_waveform(line, vcd) ? kExitOk : kExitFailed;
}

}  // namespace korlix::cli
