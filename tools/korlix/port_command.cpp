// korlix port and korlix fifo: port operations of the component, one after
// another on one machine, through the driver or with the direct instructions.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <korlix/base/hex.h>

#include "commands.h"
#include "files.h"
#include "port_operations.h"
#include "session.h"
#include "text_dump.h"

namespace korlix::cli {
namespace {

using base::hex;

constexpr std::string_view kPortUsage =
    "Usage: korlix port [--direct] OPERATION... [machine options]\n"
    "\n"
    "Operations, carried out in order on one machine:\n"
    "  get b|w|l PORT         read a byte, word or 32-bit word (GetPortB/W/L)\n"
    "  set b|w|l PORT VALUE   write one (SetPortB/W/L)\n"
    "PORT is hex with 0x or h (0x378, 378h; a lone digit may go bare); VALUE is\n"
    "decimal, or hex as 0x41 or 41h.\n"
    "  --direct               execute IN and OUT in the process (HardAccess False)\n"
    "                         instead of sending driver requests\n"
    "\n"
    "The default machine has the CMOS clock at 0x70/0x71 and a loopback FIFO\n"
    "card at 0x300 (data 0x300, byte count 0x304, status 0x306, scratch 0x307):\n"
    "  korlix port set b 0x70 9 get b 0x71            the year from the CMOS clock\n"
    "  korlix port set l 0x300 0x12345678 get w 0x304 get l 0x300\n";

constexpr std::string_view kFifoUsage =
    "Usage: korlix fifo [--direct] OPERATION... [machine options]\n"
    "\n"
    "Operations, carried out in order on one machine:\n"
    "  read b|w PORT COUNT FILE   read COUNT bytes or words from PORT into FILE\n"
    "                             (ReadPortFIFO / ReadPortWFIFO); FILE - shows them\n"
    "  write b|w PORT FILE        write FILE's bytes or words to PORT\n"
    "                             (WritePortFIFO / WritePortWFIFO); FILE - is stdin\n"
    "A run is at most 65535 elements. PORT is hex with 0x or h (0x300, 300h).\n"
    "  --direct                   execute REP INS/OUTS in the process (HardAccess False)\n"
    "\n"
    "  korlix fifo write b 0x300 notes.txt read b 0x300 16 -\n";

// Width 1 gives B and 2 gives W; any other width, which the parser leaves only as 4, gives L.
char width_letter(unsigned width) { return width == 1 ? 'B' : width == 2 ? 'W' : 'L'; }

void print_path(bool direct) {
  std::printf("Path: %s\n", direct ? "direct port instructions in the process (HardAccess False)"
                                   : "driver requests (HardAccess True)");
}

// Each operation is carried out, then checked, and only then told: a read
// the driver refused has no value to show.
bool run_get_set(Session& session, const PortOperation& op) {
  Port_32::TKorlix& k = session.korlix();
  const std::string port = hex(op.port, 4);
  // Two hex digits per byte of the width, e.g. width 2 shows 0x41 as four digits.
  const std::string value = hex(op.value, 2 * static_cast<int>(op.width));
  // The mark is taken before the call, so refused_since sees only refusals made by this one
  // operation, not by earlier ones in the list.
  const std::uint64_t before = session.mark();
  if (op.kind == PortOperation::Kind::set) {
    if (op.width == 1) k.SetPortB(op.port, static_cast<Port_32::Byte>(op.value));
    if (op.width == 2) k.SetPortW(op.port, static_cast<Port_32::Word>(op.value));
    if (op.width == 4) k.SetPortL(op.port, op.value);
    if (session.refused_since(before, "korlix port")) return false;
    std::printf("SetPort%c(%s, %s)\n", width_letter(op.width), port.c_str(), value.c_str());
    return true;
  }
  std::uint32_t read = 0;
  if (op.width == 1) read = k.GetPortB(op.port);
  if (op.width == 2) read = k.GetPortW(op.port);
  if (op.width == 4) read = k.GetPortL(op.port);
  if (session.refused_since(before, "korlix port")) return false;
  // The value read is shown in hex at the width and in decimal, e.g. a byte read as 0x41 also
  // shows 65.
  std::printf("GetPort%c(%s) = %s (%u)\n", width_letter(op.width), port.c_str(),
              hex(read, 2 * static_cast<int>(op.width)).c_str(), read);
  return true;
}

bool run_fifo_op(Session& session, const PortOperation& op) {
  Port_32::TKorlix& k = session.korlix();
  // Only widths 1 and 2 reach here: the fifo verbs do not take l.
  const char* suffix = op.width == 2 ? "WFIFO" : "FIFO";
  const std::string port = hex(op.port, 4);
  const std::uint64_t before = session.mark();
  if (op.kind == PortOperation::Kind::fifo_read) {
    // A run read is gone from the device: the file it goes to is opened
    // first, so that a file that cannot be made loses nothing; a file that
    // is there keeps what it held until the read succeeded.
    std::optional<OutputFile> file;
    if (op.file != "-") {
      file.emplace(op.file, OutputFile::Replace::at_close);
      if (!file->open_error().empty()) {
        std::fprintf(stderr, "korlix fifo: %s\n", file->open_error().c_str());
        return false;
      }
    }
    // count elements of width bytes, e.g. 16 words need 32 bytes; the parser keeps count at most
    // 0xFFFF, so the Word cast below loses nothing.
    std::vector<std::uint8_t> bytes(std::size_t{op.value} * op.width);
    const auto count = static_cast<Port_32::Word>(op.value);
    if (op.width == 1) k.ReadPortFIFO(op.port, count, bytes.data());
    if (op.width == 2) k.ReadPortWFIFO(op.port, count, bytes.data());
    if (session.refused_since(before, "korlix fifo")) {
      if (file) file->abandon();
      return false;
    }
    std::printf("ReadPort%s(%s, %u): %zu bytes\n", suffix, port.c_str(), op.value, bytes.size());
    // A file of "-" sends the data to standard output as a hex dump instead.
    if (!file) {
      std::fputs(hex_dump(bytes).c_str(), stdout);
      return true;
    }
    file->stream().write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // close reports any write that failed, which is only then known, so "written to" is printed
    // after it.
    if (const std::string error = file->close(); !error.empty()) {
      std::fprintf(stderr, "korlix fifo: %s\n", error.c_str());
      return false;
    }
    std::printf("  written to %s\n", op.file.c_str());
    return true;
  }
  // At most one run's worth: an endless stream stops there.
  const InputFile input = read_input(op.file, std::size_t{0xFFFF} * op.width);
  if (!input.error.empty()) {
    std::fprintf(stderr, "korlix fifo: %s (a run is at most 65535 %s)\n", input.error.c_str(),
                 op.width == 2 ? "words" : "bytes");
    return false;
  }
  const std::vector<std::uint8_t>& bytes = input.bytes;
  // An odd byte count for a word write is rejected before anything reaches the port.
  if (bytes.size() % op.width != 0) {
    std::fprintf(stderr, "korlix fifo: %s holds %zu bytes: not a whole number of words\n", op.file.c_str(),
                 bytes.size());
    return false;
  }
  // The cap above keeps this at most 65535, so it fits a Word.
  const auto count = static_cast<Port_32::Word>(bytes.size() / op.width);
  if (op.width == 1) k.WritePortFIFO(op.port, count, bytes.data());
  if (op.width == 2) k.WritePortWFIFO(op.port, count, bytes.data());
  if (session.refused_since(before, "korlix fifo")) return false;
  std::printf("WritePort%s(%s, %u): %zu bytes from %s\n", suffix, port.c_str(), unsigned{count}, bytes.size(),
              op.file == "-" ? "standard input" : op.file.c_str());
  return true;
}

// Parsing runs only without a command-line error or a help request, so answer_usage reports those
// first; otherwise a session opens, HardAccess is set true for driver requests unless --direct,
// and the operations run in order, stopping at the first that fails while the effects of those
// before it remain on the machine.
template <class Parse, class Run>
int run_operations(std::string_view name, std::string_view usage, const CommandLine& line, Parse parse, Run run) {
  const bool direct = line.direct;
  const OperationsResult ops = line.error.empty() && !line.help ? parse(line.words) : OperationsResult{};
  if (const auto status = answer_usage(line, usage, ops.error)) return *status;

  Session session(line.machine);
  if (!session.open(name)) return kExitFailed;
  session.korlix().SetHardAccess(!direct);
  print_path(direct);
  for (const PortOperation& op : ops.operations) {
    if (!run(session, op)) return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

// Port reads and writes, with widths b, w or l.
int run_port(const CommandLine& line) {
  return run_operations("port", kPortUsage, line, parse_port_operations, run_get_set);
}

// FIFO runs, with widths b or w and a file for each run.
int run_fifo(const CommandLine& line) {
  return run_operations("fifo", kFifoUsage, line, parse_fifo_operations, run_fifo_op);
}

}  // namespace korlix::cli
