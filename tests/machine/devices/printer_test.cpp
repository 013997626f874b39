/*
 * Tests a printer model plugged into a parallel port, with a host rig that writes the data and
 * control registers and reads status over a port bus. The clock never moves unless the rig ticks
 * it, so every Busy, nAck and misuse time is an exact microsecond. The rig builds the printer,
 * puts the port on the bus and attaches the printer as the port's peer; after that, each status
 * read is what brings the printer's lines into the port's log. The tests cover the strobe
 * handshake and its timing rules, auto feed, init, panel conditions, paper, the misuse log and
 * saving the output.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/machine/clock.h>
#include <korlix/machine/devices/parallel_port.h>
#include <korlix/machine/devices/printer.h>
#include <korlix/machine/journal.h>
#include <korlix/machine/port_bus.h>

namespace korlix::machine {
namespace {

namespace lpt = parallel_port;
using Bytes = std::vector<std::uint8_t>;
using Misuse = Printer::Misuse;

// Status register values as the host sees them.
constexpr std::uint8_t kReady =
    lpt::kStatusUnused | lpt::kStatusError | lpt::kStatusSelect | lpt::kStatusAck | lpt::kStatusBusy;
// The Busy pin reads inverted, so clearing kStatusBusy means the printer holds Busy high.
constexpr std::uint8_t kBusy = kReady & ~lpt::kStatusBusy;
// kAcking also clears nAck: Busy still high while the acknowledge pulse is low.
constexpr std::uint8_t kAcking = kBusy & ~lpt::kStatusAck;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A printer plugged into LPT1, and a host driving it through the bus. The
// bus does not advance the clock here: the host's helpers spend one
// microsecond per step themselves, as ISA I/O cycles would.
struct PrinterRig {
  // printer is declared after clock and journal, so both exist when it is built. Attaching the
  // printer to the port reports the port's power-on outputs to it at time 0.
  explicit PrinterRig(PrinterTiming timing = {}) : printer(clock, &journal, timing) {
    bus.attach({lpt::kDefaultBase, lpt::kPortCount, Width::byte}, port);
    port.attach(&printer);
  }

  void tick(std::uint64_t us) { clock.advance_us(us); }
  std::uint64_t now() const { return clock.now_us(); }
  // Reading status is also how the port samples the printer's input lines, so the port logs an
  // input change only at a read.
  std::uint8_t status() { return static_cast<std::uint8_t>(bus.read(lpt::kDefaultBase + lpt::kStatus, Width::byte)); }
  void data(std::uint8_t byte) { bus.write(lpt::kDefaultBase + lpt::kData, Width::byte, byte); }
  // The control lines apart from the strobe, kept across strobes.
  void lines(std::uint8_t control) {
    control_lines = control;
    bus.write(lpt::kDefaultBase + lpt::kControl, Width::byte, control_lines);
  }
  void strobe(bool on) {
    bus.write(lpt::kDefaultBase + lpt::kControl, Width::byte, on ? control_lines | lpt::kControlStrobe : control_lines);
  }
  // Puts a byte out and strobes it for a microsecond, without looking at Busy.
  void pulse(std::uint8_t byte) {
    data(byte);
    tick(1);
    strobe(true);
    tick(1);
    strobe(false);
    tick(1);
  }
  // Polls Busy once a microsecond; false when it has not fallen in time.
  bool wait_ready(std::uint64_t limit_us = 1000) {
    // Checks before each tick, so it spends no time when the printer is already ready. A timeout
    // costs limit_us ticks and limit_us reads.
    for (std::uint64_t i = 0; i < limit_us; ++i, tick(1)) {
      if ((status() & lpt::kStatusBusy) != 0) return true;
    }
    return false;
  }
  // What a careful driver does: wait for Busy to fall, then pulse.
  bool send(std::uint8_t byte) {
    if (!wait_ready()) return false;
    pulse(byte);
    return true;
  }
  // An ASSERT inside a void helper returns only from the helper, so the calling test carries on
  // after a failure here. The last wait_ready makes sure the final byte has been taken before the
  // caller checks the output.
  void send_all(const Bytes& bytes) {
    for (std::uint8_t b : bytes) ASSERT_TRUE(send(b)) << "byte " << static_cast<unsigned>(b);
    ASSERT_TRUE(wait_ready());
  }

  VirtualClock clock;
  Journal journal{clock};
  ParallelPort port{"lpt1", clock, &journal};
  Printer printer;
  PortBus bus{&journal};
  // kControlPowerOn leaves nInit high and nAutoFeed high, so a new rig is ready to print with no
  // line feeds added.
  std::uint8_t control_lines = lpt::kControlPowerOn;
};

TEST(Printer, HandshakeHoldsBusyThenPulsesAckOnTheClock) {
  PrinterRig rig;
  rig.tick(100);
  EXPECT_EQ(rig.status(), kReady);
  const std::size_t log_start = rig.port.pin_changes().size();

  // Default timing: Busy from the strobe; the byte is taken 5 us later,
  // nAck low for 2 us, Busy falls as nAck rises.
  struct Step {
    std::uint64_t offset;
    std::uint8_t status;
    std::size_t printed;
  } const steps[] = {{0, kBusy, 0},   {1, kBusy, 0},  {4, kBusy, 0}, {5, kAcking, 1},
                     {6, kAcking, 1}, {7, kReady, 1}, {8, kReady, 1}};
  const Bytes text = bytes_of("Hi");
  std::vector<std::uint64_t> strobes;
  for (std::uint8_t byte : text) {
    rig.data(byte);
    rig.tick(1);
    rig.strobe(true);
    const std::uint64_t t0 = rig.now();
    strobes.push_back(t0);
    for (const Step& s : steps) {
      SCOPED_TRACE("t0 + " + std::to_string(s.offset));
      // Moves the clock to exactly t0 + offset, whatever the earlier steps spent.
      rig.tick(t0 + s.offset - rig.now());
      // Releases the strobe after one microsecond, as pulse() does.
      if (s.offset == 1) rig.strobe(false);
      EXPECT_EQ(rig.status(), s.status);
      // Bytes from earlier loop passes are already printed, so the expected count adds
      // strobes.size() - 1.
      EXPECT_EQ(rig.printer.printed().size(), s.printed + (strobes.size() - 1));
    }
  }
  EXPECT_EQ(rig.printer.printed(), text);
  EXPECT_TRUE(rig.printer.misuses().empty());

  // The port saw the status lines move at the times it read them.
  std::vector<ParallelPort::PinChange> seen;
  const std::vector<ParallelPort::PinChange> log = rig.port.pin_changes();
  // log_start was taken after the first status read, so the power-on levels are left out. The
  // status read at each step puts every move at its true time.
  for (std::size_t i = log_start; i < log.size(); ++i) {
    const ParallelPort::PinChange& c = log[i];
    if (c.pin == lpt::kPinBusy || c.pin == lpt::kPinAck) seen.push_back(c);
  }
  std::vector<ParallelPort::PinChange> expected;
  for (std::uint64_t t0 : strobes) {
    expected.insert(expected.end(), {{t0, lpt::kPinBusy, true},
                                     {t0 + 5, lpt::kPinAck, false},
                                     {t0 + 7, lpt::kPinAck, true},
                                     {t0 + 7, lpt::kPinBusy, false}});
  }
  EXPECT_EQ(seen, expected);
}

TEST(Printer, PrintsEveryByteValueExactly) {
  PrinterRig rig;
  Bytes all;
  for (unsigned b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  rig.send_all(all);
  EXPECT_EQ(rig.printer.printed(), all) << "no line feed added: nAutoFeed stayed high";
  EXPECT_TRUE(rig.printer.misuses().empty());
  EXPECT_EQ(rig.journal.count("printer.misuse"), 0u);
}

TEST(Printer, AutoFeedAddsALineFeedAfterCarriageReturnOnlyWhileLow) {
  PrinterRig rig;
  // The AutoFeed control bit is inverted onto the pin, so setting it pulls nAutoFeed low. "A\rB\n"
  // then comes out as "A\r\nB\n", and the later "\rC" gains no LF.
  rig.lines(lpt::kControlPowerOn | lpt::kControlAutoFeed);
  rig.send_all(bytes_of("A\rB\n"));
  rig.lines(lpt::kControlPowerOn);
  rig.send_all(bytes_of("\rC"));
  EXPECT_EQ(rig.printer.printed(), bytes_of("A\r\nB\n\rC"));

  // The line counts as it stands when the byte is taken, not at the strobe.
  rig.data('\r');
  rig.tick(1);
  rig.strobe(true);
  rig.tick(1);
  rig.strobe(false);
  // Auto feed is switched on at t0 + 1, before the byte is taken at t0 + 5, so this CR gets its LF
  // although it was strobed with the line high.
  rig.lines(lpt::kControlPowerOn | lpt::kControlAutoFeed);
  ASSERT_TRUE(rig.wait_ready());
  EXPECT_EQ(rig.printer.printed(), bytes_of("A\r\nB\n\rC\r\n"));
  EXPECT_TRUE(rig.printer.misuses().empty());
}

TEST(Printer, InitDropsTheByteInFlightAndHoldsBusyUntilItHasRecovered) {
  PrinterRig rig;
  rig.send_all(bytes_of("A"));

  // nInit low with nothing in flight: no misuse, Busy for as long as it is held.
  rig.lines(lpt::kControlSelectIn);
  EXPECT_EQ(rig.journal.count("printer.init"), 1u);
  rig.tick(100);
  EXPECT_EQ(rig.status(), kBusy);
  // Its strobe falls at released - 2, while nInit is still low. It is refused as a strobe during
  // initialisation.
  rig.pulse('x');
  rig.lines(lpt::kControlPowerOn);
  const std::uint64_t released = rig.now();
  // Default init_us is 10: Busy still at released + 9, ready at released + 10.
  rig.tick(9);
  EXPECT_EQ(rig.status(), kBusy) << "init_us after nInit rose";
  rig.tick(1);
  EXPECT_EQ(rig.status(), kReady);

  // nInit low with a byte in flight: that byte is dropped.
  rig.data('B');
  rig.tick(1);
  rig.strobe(true);
  rig.tick(1);
  rig.strobe(false);
  rig.tick(1);
  // The strobe was at dropped_at - 2, well before the byte would be taken at strobe + 5, so nInit
  // now catches the byte in flight.
  const std::uint64_t dropped_at = rig.now();
  rig.lines(lpt::kControlSelectIn);
  rig.tick(1);
  // A port reset raises nInit again, as a BIOS does.
  rig.bus.reset_devices();
  // The reset wrote the port's control register directly. The rig's copy must match, or the next
  // strobe() would drive nInit low again.
  rig.control_lines = lpt::kControlPowerOn;
  rig.send_all(bytes_of("C"));

  EXPECT_EQ(rig.printer.printed(), bytes_of("AC")) << "what was printed stays";
  EXPECT_EQ(rig.printer.misuses(),
            (std::vector<Misuse>{{released - 2, std::string(printer::kStrobeWhileInitialising), 'x'},
                                 {dropped_at, std::string(printer::kDroppedByInit), 'B'}}));
  // Two falls of nInit, two init entries. The rise from the reset adds none.
  EXPECT_EQ(rig.journal.count("printer.init"), 2u);
}

TEST(Printer, PanelConditionsShowOnTheStatusLinesAndRefuseStrobes) {
  struct Case {
    const char* name;
    // Capture-free lambdas convert to this plain function pointer, which lets the cases sit in a
    // const array.
    void (*set)(PrinterRig&, bool on);
    std::uint8_t status;  // Busy high in every case
    std::string_view refusal;
  } const cases[] = {
      {"offline", [](PrinterRig& r, bool on) { r.printer.set_online(!on); }, lpt::kStatusUnused | lpt::kStatusAck,
       printer::kStrobeWhileOffline},
      {"paper out", [](PrinterRig& r, bool on) { r.printer.set_paper_out(on); },
       lpt::kStatusUnused | lpt::kStatusAck | lpt::kStatusPaperEnd | lpt::kStatusSelect, printer::kStrobeWhilePaperOut},
      {"fault", [](PrinterRig& r, bool on) { r.printer.set_error(on); },
       lpt::kStatusUnused | lpt::kStatusAck | lpt::kStatusSelect, printer::kStrobeWhileError},
      {"not selected", [](PrinterRig& r, bool on) { r.lines(on ? lpt::kControlInit : lpt::kControlPowerOn); },
       lpt::kStatusUnused | lpt::kStatusAck | lpt::kStatusError, printer::kStrobeWhileNotSelected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterRig rig;
    c.set(rig, true);
    EXPECT_EQ(rig.status(), c.status);
    rig.pulse('L');
    // One refusal, stamped at the pulse's strobe time and carrying the byte that was on the data
    // lines.
    EXPECT_EQ(rig.printer.misuses(), (std::vector<Misuse>{{rig.now() - 2, std::string(c.refusal), 'L'}}));
    c.set(rig, false);
    EXPECT_EQ(rig.status(), kReady);
    rig.send_all(bytes_of("P"));
    EXPECT_EQ(rig.printer.printed(), bytes_of("P"));
  }
}

TEST(Printer, StrobeShorterThanTheMinimumLosesTheByte) {
  // Only min_strobe_us differs from a short pulse's needs here. Holds of 0 and 2 us fall short of
  // 3 and lose the byte; 3 us is taken.
  const PrinterTiming timing{.min_strobe_us = 3, .busy_us = 5, .ack_us = 2, .init_us = 10};
  struct Case {
    std::uint64_t hold_us;
    bool taken;
  } const cases[] = {{0, false}, {2, false}, {3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("held " + std::to_string(c.hold_us) + " us");
    PrinterRig rig(timing);
    rig.data('S');
    rig.tick(1);
    rig.strobe(true);
    rig.tick(c.hold_us);
    rig.strobe(false);
    if (c.taken) {
      EXPECT_EQ(rig.status(), kBusy);
      ASSERT_TRUE(rig.wait_ready());
      EXPECT_EQ(rig.printer.printed(), bytes_of("S"));
      EXPECT_TRUE(rig.printer.misuses().empty());
    } else {
      EXPECT_EQ(rig.status(), kReady) << "Busy drops at once";
      EXPECT_TRUE(rig.printer.printed().empty());
      // A too-short strobe is reported when it falls, which is now, since nothing ticks after the
      // release.
      EXPECT_EQ(rig.printer.misuses(), (std::vector<Misuse>{{rig.now(), std::string(printer::kStrobeTooShort), 'S'}}));
    }
  }
}

TEST(Printer, StrobeWhileBusyIsLost) {
  struct Case {
    const char* name;
    std::uint64_t offset;  // from the first strobe
    std::uint8_t second;   // the data for the second strobe
  } const cases[] = {
      {"again while reading the data", 2, 'A'},  // the same byte: changing it now would corrupt the first
      {"while acknowledging", 6, 'B'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterRig rig;
    rig.data('A');
    rig.tick(1);
    rig.strobe(true);
    const std::uint64_t t0 = rig.now();
    rig.tick(1);
    rig.strobe(false);
    rig.tick(t0 + c.offset - rig.now());
    rig.data(c.second);
    rig.strobe(true);
    rig.tick(1);
    rig.strobe(false);
    ASSERT_TRUE(rig.wait_ready());
    EXPECT_EQ(rig.printer.printed(), bytes_of("A"));
    // Only the first A prints. The second strobe is logged at its own time with whatever data it
    // carried.
    EXPECT_EQ(rig.printer.misuses(),
              (std::vector<Misuse>{{t0 + c.offset, std::string(printer::kStrobeWhileBusy), c.second}}));
  }
}

TEST(Printer, DataChangedWhileBusyCorruptsTheByte) {
  struct Case {
    std::uint64_t change_at;  // from the strobe
    bool corrupted;
  } const cases[] = {{0, true}, {3, true}, {5, true}, {6, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("data changed at t0 + " + std::to_string(c.change_at));
    PrinterRig rig;
    rig.data(0x41);
    rig.tick(1);
    rig.strobe(true);
    const std::uint64_t t0 = rig.now();
    // At offset 0 the change comes before the strobe is released; later offsets are reached by the
    // remaining change_at - 1 ticks.
    if (c.change_at == 0) rig.data(0x5A);
    rig.tick(1);
    rig.strobe(false);
    if (c.change_at > 0) {
      rig.tick(c.change_at - 1);
      rig.data(0x5A);
    }
    ASSERT_TRUE(rig.wait_ready());
    if (c.corrupted) {
      EXPECT_EQ(rig.printer.printed(), Bytes{0x5A}) << "the byte read at the end";
      // Reported at the take time, t0 + 5, with the byte actually printed.
      EXPECT_EQ(rig.printer.misuses(),
                (std::vector<Misuse>{{t0 + 5, std::string(printer::kDataChangedWhileBusy), 0x5A}}));
    } else {
      EXPECT_EQ(rig.printer.printed(), Bytes{0x41});
      EXPECT_TRUE(rig.printer.misuses().empty());
    }
  }
}

TEST(Printer, RunningOutOfPaperMidStreamLosesNothingACarefulHostSends) {
  Bytes stream;
  for (unsigned i = 0; i < 24; ++i) stream.push_back(static_cast<std::uint8_t>('a' + i));
  constexpr std::uint8_t kPaperOut = lpt::kStatusUnused | lpt::kStatusAck | lpt::kStatusPaperEnd | lpt::kStatusSelect;

  PrinterRig rig;
  // Ten bytes of paper: after the tenth, Busy stays up with PaperEnd shown. send() then times out
  // after 1000 us and stops the loop.
  rig.printer.set_paper_capacity(10);
  std::size_t next = 0;
  auto send_until_stuck = [&] {
    while (next < stream.size() && rig.send(stream[next])) ++next;
  };
  send_until_stuck();
  EXPECT_EQ(next, 10u) << "Busy stayed high after the tenth byte";
  EXPECT_EQ(rig.status(), kPaperOut);
  rig.printer.load_paper(5);
  send_until_stuck();
  EXPECT_EQ(next, 15u);
  // std::nullopt here lets the remaining nine bytes all print.
  rig.printer.load_paper(std::nullopt);
  send_until_stuck();
  ASSERT_EQ(next, stream.size());
  ASSERT_TRUE(rig.wait_ready());
  EXPECT_EQ(rig.printer.printed(), stream);
  EXPECT_TRUE(rig.printer.misuses().empty());
}

TEST(Printer, BytesStrobedAfterThePaperRanOutAreLostNotPrintedLater) {
  Bytes stream;
  for (unsigned i = 0; i < 16; ++i) stream.push_back(static_cast<std::uint8_t>(i));

  PrinterRig rig;
  rig.printer.set_paper_capacity(10);
  // A host that never looks at Busy but leaves each byte plenty of time.
  std::vector<Misuse> expected;
  for (std::uint8_t b : stream) {
    // This rig never reads Busy. Each refused byte is stamped at now() + 1, the strobe time inside
    // the pulse that follows.
    if (b >= 10) expected.push_back({rig.now() + 1, printer::kStrobeWhilePaperOut, b});
    rig.pulse(b);
    // Twenty idle microseconds give each accepted byte time to finish its handshake before the
    // next pulse.
    rig.tick(20);
  }
  EXPECT_EQ(rig.printer.printed(), Bytes(stream.begin(), stream.begin() + 10));
  EXPECT_EQ(rig.printer.misuses(), expected);
  EXPECT_TRUE(rig.printer.paper_out());

  // Loaded again, it prints what it is sent from then on, once.
  rig.printer.load_paper(std::nullopt);
  EXPECT_EQ(rig.status(), kReady);
  // The refused bytes 10 to 15 were not held anywhere; only sending them again prints them.
  rig.send_all(Bytes(stream.begin() + 10, stream.end()));
  EXPECT_EQ(rig.printer.printed(), stream);
}

TEST(Printer, PowerCycleKeepsThePaperAndForgetsThePanel) {
  PrinterRig rig;
  rig.send_all(bytes_of("ok"));
  rig.printer.set_paper_capacity(3);
  rig.printer.set_online(false);
  rig.printer.set_error(true);
  // reset() clears offline and error and returns the phase to idle. It keeps both the printed
  // bytes and the three sheets left.
  rig.printer.reset();
  EXPECT_EQ(rig.status(), kReady);
  EXPECT_EQ(rig.printer.printed(), bytes_of("ok"));
  EXPECT_EQ(rig.printer.state().paper_left, std::optional<std::size_t>{3});
  EXPECT_EQ(rig.printer.state().phase, Printer::Phase::idle);
}

TEST(Printer, MisuseLogKeepsTheFirstOnesAndCountsTheRest) {
  PrinterRig rig;
  rig.printer.set_online(false);
  // Offline refuses every strobe, so each pulse adds one misuse whose byte is its index i.
  for (std::size_t i = 0; i < printer::kMisuseLogCapacity + 10; ++i) rig.pulse(static_cast<std::uint8_t>(i));
  ASSERT_EQ(rig.printer.misuses().size(), printer::kMisuseLogCapacity);
  EXPECT_EQ(rig.printer.misuses_dropped(), 10u);
  EXPECT_EQ(rig.printer.misuses().front().byte, 0u);
  // The log is not a ring: the first kMisuseLogCapacity entries stay, and the extra 10 are only
  // counted.
  EXPECT_EQ(rig.printer.misuses().back().byte, static_cast<std::uint8_t>(printer::kMisuseLogCapacity - 1));
}

TEST(Printer, WritePrintedSavesTheOutputByteForByte) {
  PrinterRig rig;
  // NUL, CR, LF, 0x1A and high bytes check that the file is written without text-mode translation.
  const Bytes text = {'x', 0x00, 0x0D, 0x0A, 0x1A, 0xFF, 0x80, 'y'};
  rig.send_all(text);

  std::random_device random;
  const std::filesystem::path dir = ::testing::TempDir();
  // A random suffix keeps runs that share the temp directory from colliding on one file.
  const std::filesystem::path file = dir / ("korlix_printed_" + std::to_string(random()) + ".bin");
  ASSERT_TRUE(rig.printer.write_printed(file.string()));
  std::ifstream in(file, std::ios::binary);
  const Bytes back{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  std::filesystem::remove(file);
  EXPECT_EQ(back, text);

  // A path inside a directory that does not exist makes write_printed report failure instead of
  // throwing.
  EXPECT_FALSE(rig.printer.write_printed((dir / "no such directory" / "out.bin").string()));
}

}  // namespace
}  // namespace korlix::machine
