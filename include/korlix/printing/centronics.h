/// \file
/// Printing on a parallel-port printer with TKorlix, the way an application
/// does it: only the component's public operations, with the Centronics
/// handshake.
///
/// - for each byte:
///   - wait while the printer is busy (giving up if it is offline, out of
///     paper or in error),
///   - put the byte on the data pins 2 to 9,
///   - strobe (pin 1 low, a short wait, pin 1 high).
///
/// The printer takes the byte on the strobe, raises busy while it works on
/// it, pulses acknowledge and drops busy. The data must stay on the pins
/// while it is busy, which is why the next byte waits for busy to drop.
///
/// Two ways of running that loop:
///
/// - print: byte by byte from the application: one write of the data
///   register, LPTStrobe, and one read of the status register per poll of
///   busy.
/// - print_batched: the same steps as port command lists (PortControl), a
///   few thousand bytes in each driver request, the driver itself polling
///   busy and timing the strobe.
///
/// The strobe of print is LPTStrobe's, held low by a counted busy wait. Two
/// writes of the control register in a row would be quicker, but nothing
/// holds them apart: where time passes by itself (a real PC, or the emulated
/// one a program gets without setup) they can come closer together than a
/// printer takes a strobe, and the byte is lost. The busy wait is also most
/// of what a byte costs on this path; print_batched's strobe is a delay the
/// driver times.
///
/// Both stop cleanly at the first byte the printer does not take and say how
/// many went out, so that printing goes on later from exactly there.
///
/// Registers. The component keeps the selected port's address to itself, and
/// SetPin composes a whole register from its copy of it, one pin per write.
/// A run therefore finds the data register first: it puts two patterns on the
/// data pins with SetPin (which writes the selected port) and looks for the
/// standard port address whose latch reads both back. On a port at any other
/// address the run falls back to SetPin for the data, and print_batched to
/// print.
///
/// Control register. TKorlix composes each register it writes from its copy
/// of the register (LPTShadow), which starts at zero when a port is selected.
/// So the run first reads the control register once: a strobe then changes
/// pin 1 and nothing else. From a zero copy it would also pull nInit low
/// (resetting the printer) and release nSelectIn (deselecting it). Bits 5 to 7
/// of the control register read as ones on a standard port; written back, bit
/// 5 turns a bidirectional port's data lines into inputs and the printer reads
/// whatever floats on them. The run writes the register back once with them
/// clear, which also leaves the component's copy clean for LPTStrobe.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include <Port_32.h>

/// Printing on a parallel-port printer through a TKorlix, byte by byte
/// (print) or as port command lists (print_batched); see centronics.h.
namespace centronics {

/// Why a run stopped (none: it did not, or the printer is ready).
enum class Stop { none, offline, paper_out, error, timeout, no_answer, stopped };

/// The stop in words, for a message.
inline const char* describe(Stop stop) {
  switch (stop) {
    case Stop::none: return "ready";
    case Stop::offline: return "the printer is offline (not selected)";
    case Stop::paper_out: return "the printer is out of paper";
    case Stop::error: return "the printer reports an error";
    case Stop::timeout: return "the printer stayed busy and did not take the byte";
    case Stop::no_answer: return "the driver did not carry out the port commands";
    case Stop::stopped: return "its caller stopped the run";
  }
  return "";
}

/// The connector pin of nStrobe.
inline constexpr Port_32::Byte kStrobePin = 1;

/// \name Status register bits
/// @{

/// Status register bits. Bit 7 reads the busy line inverted: set while the
/// printer is ready.
inline constexpr std::uint8_t kStatusNotBusy = 0x80;
inline constexpr std::uint8_t kStatusPaperEnd = 0x20;
inline constexpr std::uint8_t kStatusSelect = 0x10;
inline constexpr std::uint8_t kStatusNoError = 0x08;
/// @}

/// \name Control register bits
/// @{

/// Control register bits: bit 0 set pulls nStrobe low; bits 0 to 4 are the
/// four output lines and the interrupt enable, the ones a run keeps.
inline constexpr std::uint8_t kControlStrobe = 0x01;
inline constexpr std::uint8_t kControlLines = 0x1F;
/// @}

/// Where BIOSes put parallel ports.
inline constexpr std::array<Port_32::Word, 3> kStandardBases = {0x378, 0x278, 0x3BC};

/// The three registers of a standard parallel port, from its base address.
struct Registers {
  Port_32::Word data = 0;
  Port_32::Word status() const { return static_cast<Port_32::Word>(data + 1); }
  Port_32::Word control() const { return static_cast<Port_32::Word>(data + 2); }
};

/// Loads the control register into the component's copy; call it after
/// selecting the port and before the first strobe, init or auto feed.
inline void prepare(Port_32::TKorlix& printer) { printer.GetPin(kStrobePin); }

/// What keeps the printer from taking a byte now. Note that GetLPTSlct is
/// True while the select line is low: the printer is not selected.
///
/// Each getter reads the status register anew, so the lines can change
/// between them; the printer pulls nError low for paper end and offline too,
/// so an error is looked at a second time before it is taken as one.
inline Stop printer_problem(Port_32::TKorlix& printer) {
  if (printer.GetLPTPaperEnd()) return Stop::paper_out;
  if (printer.GetLPTSlct()) return Stop::offline;
  if (!printer.GetLPTError()) return Stop::none;
  if (printer.GetLPTPaperEnd()) return Stop::paper_out;
  if (printer.GetLPTSlct()) return Stop::offline;
  return Stop::error;
}

/// Waits while busy, through the component's signal getters; a printer that
/// stays busy this many polls has hung.
inline Stop wait_until_ready(Port_32::TKorlix& printer, long max_polls = 2'000'000) {
  for (long polls = 0; printer.GetLPTBusy(); ++polls) {
    if (const Stop problem = printer_problem(printer); problem != Stop::none) return problem;
    if (polls == max_polls) return Stop::timeout;
  }
  return printer_problem(printer);
}

/// One status byte, read at one instant. A printer raises busy whenever it
/// cannot take a byte, so busy low with paper end high is no printer at all:
/// it is what a port that is not there, or a read that failed, gives (all
/// ones), and it must not pass for ready.
inline bool ready(std::uint8_t status) { return (status & (kStatusNotBusy | kStatusPaperEnd)) == kStatusNotBusy; }

/// Why a printer that holds busy high does so, if its lines say.
inline Stop problem_in(std::uint8_t status) {
  if ((status & kStatusPaperEnd) != 0) return Stop::paper_out;
  if ((status & kStatusSelect) == 0) return Stop::offline;
  if ((status & kStatusNoError) == 0) return Stop::error;
  return Stop::none;
}

/// Waits while busy, one read of the status register per poll. The problem
/// lines come in the same byte and are looked at only while busy stays high:
/// a printer that drops busy can take the byte.
inline Stop wait_until_ready(Port_32::TKorlix& printer, const Registers& port, long max_polls = 2'000'000) {
  for (long polls = 0;; ++polls) {
    const std::uint8_t status = printer.GetPortB(port.status());
    if (ready(status)) return Stop::none;
    if (const Stop problem = problem_in(status); problem != Stop::none) return problem;
    if (polls == max_polls) return Stop::timeout;
  }
}

/// Puts a byte on the data pins one pin at a time (eight writes).
inline void put_on_data_pins(Port_32::TKorlix& printer, std::uint8_t byte) {
  for (int bit = 0; bit < 8; ++bit) {
    printer.SetPin(static_cast<Port_32::Byte>(2 + bit), ((byte >> bit) & 1) != 0);
  }
}

/// Finds the registers of the port LPTNumber selects among the standard
/// addresses (see the top of this file). It moves the data lines, so the
/// printer must not be busy with a byte.
inline std::optional<Registers> find_registers(Port_32::TKorlix& printer) {
  std::array<bool, kStandardBases.size()> echoes{};
  echoes.fill(true);
  for (const std::uint8_t pattern : {std::uint8_t{0x55}, std::uint8_t{0xAA}}) {
    put_on_data_pins(printer, pattern);
    for (std::size_t i = 0; i < kStandardBases.size(); ++i) {
      if (echoes[i] && printer.GetPortB(kStandardBases[i]) != pattern) echoes[i] = false;
    }
  }
  for (std::size_t i = 0; i < kStandardBases.size(); ++i) {
    if (echoes[i]) return Registers{kStandardBases[i]};
  }
  return std::nullopt;
}

/// Reads the control register once and writes it back with the strobe
/// released and bits 5 to 7 clear (see the top of this file). Returns that
/// value: the control register between strobes.
inline std::uint8_t settle_control(Port_32::TKorlix& printer, const Registers& port) {
  const auto idle =
      static_cast<std::uint8_t>(printer.GetPortB(port.control()) & kControlLines & ~kControlStrobe);
  printer.SetPortB(port.control(), idle);
  return idle;
}

/// How far a run went, and why it stopped.
struct Result {
  std::size_t sent = 0;  ///< bytes the printer took, from the start of the run
  Stop stop = Stop::none;
};

/// What both ways do before the first byte: the control register into the
/// component's copy, a printer ready to take a byte (so that the data lines
/// may move), and the port's registers.
struct Start {
  Stop stop = Stop::none;
  std::optional<Registers> port;
  std::uint8_t idle_control = 0;
};

/// Does what both ways do before the first byte (see Start).
inline Start start(Port_32::TKorlix& printer) {
  Start s;
  prepare(printer);
  if ((s.stop = wait_until_ready(printer)) != Stop::none) return s;
  // The probe reads every standard address. On real hardware the process's
  // own instructions may reach only the ports it was granted and fault on
  // the others; the driver refuses those harmlessly. So the probe goes
  // through the driver whenever there is one.
  const bool direct = !printer.HardAccess();
  if (direct && printer.ActiveHW()) printer.SetHardAccess(true);
  s.port = find_registers(printer);
  printer.SetHardAccess(!direct);
  if (s.port) s.idle_control = settle_control(printer, *s.port);
  return s;
}

/// Tells the caller's progress function how far the run is: one that returns
/// a bool may stop the run with false (it has learnt of a problem of its
/// own, say a request the driver refused); one that returns nothing never
/// does.
template <class Progress>
bool goes_on(Progress& progress, std::size_t sent) {
  if constexpr (std::is_void_v<decltype(progress(sent))>) {
    progress(sent);
    return true;
  } else {
    return static_cast<bool>(progress(sent));
  }
}

/// Prints `bytes` byte by byte and reports how many went out; on a stop,
/// printing can go on later from bytes[sent] with nothing lost and nothing
/// printed twice. `progress(sent)` is called after each byte (see goes_on).
template <class Progress>
Result print(Port_32::TKorlix& printer, std::span<const std::uint8_t> bytes, Progress&& progress) {
  Result result;
  if (bytes.empty()) {
    prepare(printer);
    result.stop = wait_until_ready(printer);
    return result;
  }
  const Start s = start(printer);
  if ((result.stop = s.stop) != Stop::none) return result;
  const auto wait = [&] { return s.port ? wait_until_ready(printer, *s.port) : wait_until_ready(printer); };
  for (const std::uint8_t byte : bytes) {
    if ((result.stop = wait()) != Stop::none) return result;
    if (s.port) {
      printer.SetPortB(s.port->data, byte);
    } else {
      put_on_data_pins(printer, byte);
    }
    printer.LPTStrobe();
    if (!goes_on(progress, ++result.sent)) {
      result.stop = Stop::stopped;
      return result;
    }
  }
  // The last byte is taken once busy drops again.
  result.stop = wait();
  return result;
}

/// print without a progress function.
inline Result print(Port_32::TKorlix& printer, std::span<const std::uint8_t> bytes) {
  return print(printer, bytes, [](std::size_t) {});
}

/// How print_batched cuts the run into requests and how it strobes.
struct Batch {
  /// Bytes per command list: five commands each, so one list holds at most
  /// kMaxBytesPerRequest.
  std::size_t bytes_per_request = 4096;
  /// How long nStrobe stays low, at least. Centronics asks for 0.5 us; some
  /// printers want more.
  Port_32::Word strobe_us = 1;
  /// A wait in a command list gives up after 10 ms. A printer that is only
  /// slow (a line feed, a full buffer) shows no problem on its lines, and the
  /// run asks again from the byte it did not take; this many waits in a row
  /// without a byte taken, and the run stops with Stop::timeout.
  int patience = 100;
};

/// The commands print_batched sends for each byte (see append_byte).
inline constexpr std::size_t kCommandsPerByte = 5;
/// The longest list PortControl takes, less the closing wait.
inline constexpr std::size_t kMaxBytesPerRequest = (65535 - 1) / kCommandsPerByte;

/// The commands for one byte: wait until not busy, data, strobe low, hold,
/// strobe high. Composed from the control register as it was at the start,
/// so that nInit, nSelectIn and auto feed stay as they are.
inline void append_byte(std::vector<Port_32::TPortCommand>& list, const Registers& port, std::uint8_t idle_control,
                        std::uint8_t byte, Port_32::Word strobe_us) {
  using namespace Port_32;
  list.push_back({pcWaitSet, kStatusNotBusy, port.status()});
  list.push_back({pcWrite, byte, port.data});
  list.push_back({pcWrite, static_cast<Byte>(idle_control | kControlStrobe), port.control()});
  list.push_back({pcDelay, 0, strobe_us});
  list.push_back({pcWrite, idle_control, port.control()});
}

/// What a command list that came back says, element by element.
struct ListOutcome {
  std::size_t taken = 0;      ///< bytes whose strobe went out
  bool complete = false;      ///< every command done, none timed out
  bool busy_timeout = false;  ///< stopped at a byte's wait (or the closing one) that gave up
  std::uint8_t status = 0;    ///< then: the last status byte that wait read
  /// \name Out of time
  /// @{

  /// The list's time ran out at a byte's wait (nothing of it sent) or at its
  /// hold (the strobe is low: `held` says the hold and release are owed).
  bool out_of_time = false;
  bool held = false;
  /// @}
};

/// Every element must come back with its own code and pcDone alone. The first
/// that does not ends the reading: a wait that timed out leaves the bytes
/// before it taken and its own not strobed; anything else (skipped, invalid,
/// no flags at all: the request failed, or a driver answered without doing the
/// work) is a driver that did not do what it was asked. A byte counts as taken
/// once its strobe fell, so that nothing is printed twice.
inline ListOutcome read_back(const std::vector<Port_32::TPortCommand>& list, std::size_t bytes) {
  using namespace Port_32;
  ListOutcome out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const TPortCommand& c = list[i];
    const Byte code = static_cast<Byte>(c.Command & pcCodeMask);
    const Byte flags = static_cast<Byte>(c.Command & ~pcCodeMask);
    // Steps as append_byte lays them out: 0 wait, 1 data, 2 strobe low,
    // 3 hold, 4 strobe high; the closing wait is a byte of its own.
    const std::size_t byte = i / kCommandsPerByte;
    const std::size_t step = i % kCommandsPerByte;
    const Byte expected = (byte == bytes || step == 0) ? pcWaitSet : step == 3 ? pcDelay : pcWrite;
    if (code == expected && flags == pcDone) {
      if (byte < bytes && step == kCommandsPerByte - 1) out.taken = byte + 1;
      continue;
    }
    if (code == expected && flags == pcTimeout && (code == pcWaitSet || code == pcDelay)) {
      // Not carried out: the driver's time for one list ran out here.
      out.out_of_time = true;
      out.held = code == pcDelay;
      if (out.held) out.taken = byte + 1;
    } else if (code == pcWaitSet && expected == pcWaitSet && flags == (pcDone | pcTimeout)) {
      out.busy_timeout = true;
      out.status = c.Value;
    } else if (byte < bytes && step > 2) {
      out.taken = byte + 1;  // strobed, not released: the printer may have it
    }
    return out;
  }
  out.complete = true;
  return out;
}

/// Prints `bytes` as port command lists and reports how many went out, as
/// print does. `progress(sent)` is called after each request (see goes_on).
template <class Progress>
Result print_batched(Port_32::TKorlix& printer, std::span<const std::uint8_t> bytes, Progress&& progress,
                     const Batch& batch = {}) {
  Result result;
  const Start s = start(printer);
  if ((result.stop = s.stop) != Stop::none) return result;
  // Lists need the port's address; without it, byte by byte.
  if (!s.port) return print(printer, bytes, progress);

  const std::size_t per_request = std::clamp<std::size_t>(batch.bytes_per_request, 1, kMaxBytesPerRequest);
  std::vector<Port_32::TPortCommand> list;
  list.reserve(std::min(bytes.size(), per_request) * kCommandsPerByte + 1);
  int waits_in_a_row = 0;
  for (;;) {
    const std::size_t count = std::min(per_request, bytes.size() - result.sent);
    list.clear();
    for (std::size_t i = 0; i < count; ++i) {
      append_byte(list, *s.port, s.idle_control, bytes[result.sent + i], batch.strobe_us);
    }
    // The last byte is taken once busy drops again.
    const bool last = result.sent + count == bytes.size();
    if (last) list.push_back({Port_32::pcWaitSet, kStatusNotBusy, s.port->status()});
    printer.PortControl(list.data(), static_cast<Port_32::Word>(list.size()));

    const ListOutcome outcome = read_back(list, count);
    if (outcome.taken != 0) {
      result.sent += outcome.taken;
      waits_in_a_row = 0;
      if (!goes_on(progress, result.sent)) {
        result.stop = Stop::stopped;
        return result;
      }
    }
    if (outcome.complete) {
      if (last) return result;
      continue;
    }
    if (outcome.out_of_time) {
      // Not the printer's doing: finish a strobe left low with its hold and
      // release, and go on from the next byte.
      if (outcome.held) {
        std::array<Port_32::TPortCommand, 2> release = {
            {{Port_32::pcDelay, 0, batch.strobe_us}, {Port_32::pcWrite, s.idle_control, s.port->control()}}};
        printer.PortControl(release.data(), static_cast<Port_32::Word>(release.size()));
        if (release[1].Command != (Port_32::pcWrite | Port_32::pcDone)) {
          printer.SetPortB(s.port->control(), s.idle_control);
          result.stop = Stop::no_answer;
          return result;
        }
      }
      continue;  // (with every byte out, only the closing wait goes next)
    }
    if (!outcome.busy_timeout) {
      // Whatever the driver left undone, the strobe must not stay low.
      printer.SetPortB(s.port->control(), s.idle_control);
      result.stop = Stop::no_answer;
      return result;
    }
    if ((result.stop = problem_in(outcome.status)) != Stop::none) return result;
    if (++waits_in_a_row >= batch.patience) {
      result.stop = Stop::timeout;
      return result;
    }
  }
}

/// print_batched without a progress function.
inline Result print_batched(Port_32::TKorlix& printer, std::span<const std::uint8_t> bytes,
                            const Batch& batch = {}) {
  return print_batched(printer, bytes, [](std::size_t) {}, batch);
}

}  // namespace centronics
