// Printing on a parallel-port printer with TKorlix, the way an application
// does it: only the component's public operations, byte by byte, with the
// Centronics handshake.
//
//   for each byte:
//     wait while the printer is busy (giving up if it is offline, out of
//     paper or in error),
//     put the byte on the data pins 2 to 9,
//     strobe (pin 1 low, a short wait, pin 1 high).
//
// The printer takes the byte on the strobe, raises busy while it works on
// it, pulses acknowledge and drops busy. The data must stay on the pins
// while it is busy, which is why the next byte waits for busy to drop.
//
// TKorlix composes each register it writes from its copy of the register
// (LPTShadow), which starts at zero when a port is selected. So the run first
// reads the control register once: a strobe then changes pin 1 and nothing
// else. From a zero copy it would also pull nInit low (resetting the printer)
// and release nSelectIn (deselecting it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <Port_32.h>

namespace centronics {

enum class Stop { none, offline, paper_out, error, timeout };

inline const char* describe(Stop stop) {
  switch (stop) {
    case Stop::none: return "ready";
    case Stop::offline: return "the printer is offline (not selected)";
    case Stop::paper_out: return "the printer is out of paper";
    case Stop::error: return "the printer reports an error";
    case Stop::timeout: return "the printer stayed busy and did not take the byte";
  }
  return "";
}

inline constexpr Port_32::Byte kStrobePin = 1;

// Loads the control register into the component's copy; call it after
// selecting the port and before the first strobe, init or auto feed.
inline void prepare(Port_32::TKorlix& printer) { printer.GetPin(kStrobePin); }

// What keeps the printer from taking a byte now. Note that GetLPTSlct is
// True while the select line is low: the printer is not selected.
//
// Each getter reads the status register anew, so the lines can change
// between them; the printer pulls nError low for paper end and offline too,
// so an error is looked at a second time before it is taken as one.
inline Stop printer_problem(Port_32::TKorlix& printer) {
  if (printer.GetLPTPaperEnd()) return Stop::paper_out;
  if (printer.GetLPTSlct()) return Stop::offline;
  if (!printer.GetLPTError()) return Stop::none;
  if (printer.GetLPTPaperEnd()) return Stop::paper_out;
  if (printer.GetLPTSlct()) return Stop::offline;
  return Stop::error;
}

// Waits while busy; a printer that stays busy this many polls has hung.
inline Stop wait_until_ready(Port_32::TKorlix& printer, long max_polls = 2'000'000) {
  for (long polls = 0; printer.GetLPTBusy(); ++polls) {
    if (const Stop problem = printer_problem(printer); problem != Stop::none) return problem;
    if (polls == max_polls) return Stop::timeout;
  }
  return printer_problem(printer);
}

inline void put_on_data_pins(Port_32::TKorlix& printer, std::uint8_t byte) {
  for (int bit = 0; bit < 8; ++bit) {
    printer.SetPin(static_cast<Port_32::Byte>(2 + bit), ((byte >> bit) & 1) != 0);
  }
}

struct Result {
  std::size_t sent = 0;  // bytes the printer took, from the start of the run
  Stop stop = Stop::none;
};

// Prints `bytes` and reports how many went out; on a stop, printing can go on
// later from bytes[sent] with nothing lost and nothing printed twice.
// `progress(sent)` is called after each byte.
template <class Progress>
Result print(Port_32::TKorlix& printer, std::span<const std::uint8_t> bytes, Progress&& progress) {
  Result result;
  prepare(printer);
  for (const std::uint8_t byte : bytes) {
    if ((result.stop = wait_until_ready(printer)) != Stop::none) return result;
    put_on_data_pins(printer, byte);
    printer.LPTStrobe();
    progress(++result.sent);
  }
  // The last byte is taken once busy drops again.
  result.stop = wait_until_ready(printer);
  return result;
}

inline Result print(Port_32::TKorlix& printer, std::span<const std::uint8_t> bytes) {
  return print(printer, bytes, [](std::size_t) {});
}

}  // namespace centronics
