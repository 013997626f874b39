// Printing end to end: the application's Centronics loop, the component's pin
// and signal operations, the emulated parallel port and the printer.

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <Port_32.h>
#include <korlix/inspect.h>
#include <korlix/machine/bios_data_area.h>
#include <korlix/machine/devices/ecp_registers.h>

#include <korlix/printing/centronics.h>
#include "fixture.h"

namespace korlix::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Path { driver, direct };

Bytes all_byte_values() {
  Bytes bytes(256);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

class Printing : public ::testing::TestWithParam<Path> {
 protected:
  explicit Printing(emulated::MachineConfig config = emulated::default_machine()) : machine_(config) {}
  void open() {
    korlix_ = std::make_unique<Port_32::TKorlix>(nullptr);
    ASSERT_TRUE(korlix_->OpenDriver());
    korlix_->SetHardAccess(GetParam() == Path::driver);
    centronics::prepare(*korlix_);
  }
  machine::Printer& printer() { return *machine_->printer(); }

  TestMachine machine_;
  std::unique_ptr<Port_32::TKorlix> korlix_;
};

TEST_P(Printing, OutOfPaperMidFileLosesAndRepeatsNothing) {
  machine_->printer()->set_paper_capacity(100);
  open();
  const Bytes bytes = all_byte_values();
  const centronics::Result first = centronics::print(*korlix_, bytes);
  EXPECT_EQ(first.stop, centronics::Stop::paper_out);
  EXPECT_EQ(first.sent, 100u);
  EXPECT_EQ(printer().printed(), Bytes(bytes.begin(), bytes.begin() + 100));
  EXPECT_TRUE(korlix_->GetLPTPaperEnd());

  // Paper loaded: the run goes on where it stopped.
  printer().load_paper(std::nullopt);
  const auto rest = std::span<const std::uint8_t>(bytes).subspan(first.sent);
  const centronics::Result second = centronics::print(*korlix_, rest);
  EXPECT_EQ(second.stop, centronics::Stop::none);
  EXPECT_EQ(printer().printed(), bytes);
  EXPECT_TRUE(printer().misuses().empty());
}

TEST_P(Printing, AutoFeedAddsALineFeedAfterEachCarriageReturn) {
  open();
  korlix_->LPTAutofd(true);
  const Bytes text = {'a', '\r', 'b', '\r'};
  centronics::print(*korlix_, text);
  korlix_->LPTAutofd(false);
  const Bytes more = {'c', '\r'};
  centronics::print(*korlix_, more);
  EXPECT_EQ(printer().printed(), (Bytes{'a', '\r', '\n', 'b', '\r', '\n', 'c', '\r'}));
}

TEST_P(Printing, InitResetsThePrinter) {
  open();
  const auto before = machine_.journal().last_sequence();
  korlix_->LPTInit();
  bool initialised = false;
  for (const auto& e : machine_.journal().since(before)) initialised |= e.call() == "printer.init";
  EXPECT_TRUE(initialised);
  const Bytes text = {'o', 'k'};
  EXPECT_EQ(centronics::print(*korlix_, text).stop, centronics::Stop::none);
  EXPECT_EQ(printer().printed(), text);
}

// Forgetting to load the control register first: the strobe also pulls nInit
// low, and the printer is being reset when the byte comes.
TEST_P(Printing, StrobeFromAZeroControlCopyResetsThePrinter) {
  korlix_ = std::make_unique<Port_32::TKorlix>(nullptr);
  ASSERT_TRUE(korlix_->OpenDriver());
  korlix_->SetHardAccess(GetParam() == Path::driver);
  centronics::put_on_data_pins(*korlix_, 'A');
  korlix_->LPTStrobe();
  EXPECT_TRUE(printer().printed().empty());
  ASSERT_FALSE(printer().misuses().empty());
  EXPECT_EQ(printer().misuses()[0].what, machine::printer::kStrobeWhileInitialising);
}

TEST_P(Printing, NotWaitingForBusyCorruptsTheByte) {
  open();
  // Data changed while the printer is still busy with the byte before.
  centronics::put_on_data_pins(*korlix_, 'A');
  korlix_->LPTStrobe();
  centronics::put_on_data_pins(*korlix_, 'B');
  centronics::wait_until_ready(*korlix_);
  ASSERT_EQ(printer().misuses().size(), 1u);
  EXPECT_NE(printer().misuses()[0].what.find("data changed"), std::string::npos) << printer().misuses()[0].what;
  ASSERT_EQ(printer().printed().size(), 1u);
  EXPECT_NE(printer().printed()[0], 'A');
}

INSTANTIATE_TEST_SUITE_P(Paths, Printing, ::testing::Values(Path::driver, Path::direct),
                         [](const auto& p) { return p.param == Path::driver ? "driver" : "direct"; });

// A printer that wants a longer strobe than LPTStrobe's busy wait gives on
// this machine's clock loses every byte, and says so.
TEST(PrintingMisuse, StrobeTooShortForThePrinterLosesTheByte) {
  emulated::MachineConfig config = emulated::default_machine();
  config.devices.printer.timing.min_strobe_us = 50;
  TestMachine machine(config);
  Port_32::TKorlix korlix(nullptr);
  ASSERT_TRUE(korlix.OpenDriver());
  const Bytes text = {'a', 'b'};
  centronics::print(korlix, text);
  EXPECT_TRUE(machine->printer()->printed().empty());
  ASSERT_EQ(machine->printer()->misuses().size(), 2u);
  EXPECT_NE(machine->printer()->misuses()[0].what.find("too short"), std::string::npos);
}

// Printing on a machine a test sets up first: its printer's timing, paper
// and panel.
template <class Param>
class PrinterMachineOf : public ::testing::TestWithParam<Param> {
 protected:
  Path path() const {
    if constexpr (std::is_same_v<Param, Path>) {
      return this->GetParam();
    } else {
      return std::get<Path>(this->GetParam());
    }
  }
  // A fresh machine each time; the component of the one before goes first.
  void boot(emulated::MachineConfig config = emulated::default_machine()) {
    korlix_.reset();
    machine_.reset();
    machine_ = std::make_unique<TestMachine>(config);
    korlix_ = std::make_unique<Port_32::TKorlix>(nullptr);
    ASSERT_TRUE(korlix_->OpenDriver());
    korlix_->SetHardAccess(path() == Path::driver);
  }
  // How long each strobe seen on the connector stayed low, in order.
  std::vector<std::uint64_t> strobes_us() {
    std::vector<std::uint64_t> held;
    bool low = false;
    std::uint64_t fell_us = 0;
    for (const auto& change : lpt1().pin_changes()) {
      if (change.pin != machine::parallel_port::kPinStrobe) continue;
      if (!change.level) {
        low = true;
        fell_us = change.time_us;
      } else if (low) {
        held.push_back(change.time_us - fell_us);
        low = false;
      }
    }
    return held;
  }

  static emulated::MachineConfig with_timing(machine::PrinterTiming timing) {
    emulated::MachineConfig config = emulated::default_machine();
    config.devices.printer.timing = timing;
    return config;
  }
  machine::Printer& printer() { return *(*machine_)->printer(); }
  machine::ParallelPort& lpt1() { return *(*machine_)->parallel_port(1); }
  std::uint64_t now_us() const { return machine_->now_us(); }

  std::unique_ptr<TestMachine> machine_;  // outlives the component
  std::unique_ptr<Port_32::TKorlix> korlix_;
};

using PrinterMachine = PrinterMachineOf<Path>;

enum class Way { byte_by_byte, batched };

centronics::Result print_by(Way way, Port_32::TKorlix& korlix, std::span<const std::uint8_t> bytes) {
  return way == Way::byte_by_byte ? centronics::print(korlix, bytes) : centronics::print_batched(korlix, bytes);
}

struct Problem {
  const char* name;
  void (*raise)(machine::Printer&);
  void (*clear)(machine::Printer&);
  centronics::Stop stop;
};

const Problem kProblems[] = {
    {"offline", [](machine::Printer& p) { p.set_online(false); }, [](machine::Printer& p) { p.set_online(true); },
     centronics::Stop::offline},
    {"no paper", [](machine::Printer& p) { p.set_paper_out(true); },
     [](machine::Printer& p) { p.set_paper_out(false); }, centronics::Stop::paper_out},
    {"error", [](machine::Printer& p) { p.set_error(true); }, [](machine::Printer& p) { p.set_error(false); },
     centronics::Stop::error},
};

// What printing promises whichever way the bytes go (one at a time, or as
// command lists) and whichever path the ports take (driver or direct).
class EitherWay : public PrinterMachineOf<std::tuple<Way, Path>> {
 protected:
  centronics::Result print(std::span<const std::uint8_t> bytes) {
    return print_by(std::get<Way>(GetParam()), *korlix_, bytes);
  }
  void expect_every_byte_value_arrives() {
    const Bytes bytes = all_byte_values();
    const centronics::Result result = print(bytes);
    EXPECT_EQ(result.stop, centronics::Stop::none);
    EXPECT_EQ(result.sent, bytes.size());
    EXPECT_EQ(printer().printed(), bytes);
    EXPECT_TRUE(printer().misuses().empty());
  }
};

TEST_P(EitherWay, EveryByteValueArrivesExactly) {
  boot();
  expect_every_byte_value_arrives();
}

TEST_P(EitherWay, PrinterProblemsStopBeforeAnythingIsSent) {
  for (const Problem& problem : kProblems) {
    SCOPED_TRACE(problem.name);
    boot();
    problem.raise(printer());
    const Bytes text = {'h', 'i'};
    const centronics::Result result = print(text);
    EXPECT_EQ(result.stop, problem.stop);
    EXPECT_EQ(result.sent, 0u);
    EXPECT_TRUE(printer().printed().empty());
    EXPECT_TRUE(strobes_us().empty());
    EXPECT_TRUE(printer().misuses().empty());
  }
}

TEST_P(EitherWay, NothingAttachedToLpt2MeansNoPrinter) {
  boot();
  korlix_->SetLPTNumber(2);
  ASSERT_EQ(korlix_->LPTNumber(), 2);
  const Bytes text = {'x'};
  const centronics::Result result = print(text);
  EXPECT_NE(result.stop, centronics::Stop::none);
  EXPECT_EQ(result.sent, 0u);
  EXPECT_TRUE(printer().printed().empty());
}

// A PC of today has no port on its board: its BIOS table is empty, and the
// printer hangs on a PCI card's port, which the driver finds by itself.
TEST_P(EitherWay, TodaysPcPrintsAFileWholeThroughItsCardAsLpt1) {
  boot(emulated::today_machine());
  ASSERT_EQ(machine::lpt_table((*machine_)->pc().memory()), (machine::LptTable{0, 0, 0}));
  EXPECT_EQ(Port_32::TKorlixInspector::LPTCount(*korlix_), 1);
  EXPECT_EQ(Port_32::TKorlixInspector::LPTBase(*korlix_), 0xD010);
  EXPECT_EQ(korlix_->GetPortB(0xD002), machine::ecp_registers::kEcrPowerOn) << "the ECR, in the card's second range";
  expect_every_byte_value_arrives();
}

INSTANTIATE_TEST_SUITE_P(WaysAndPaths, EitherWay,
                         ::testing::Combine(::testing::Values(Way::byte_by_byte, Way::batched),
                                            ::testing::Values(Path::driver, Path::direct)),
                         [](const auto& p) {
                           return std::string(std::get<Way>(p.param) == Way::batched ? "batched_" : "byte_by_byte_") +
                                  (std::get<Path>(p.param) == Path::driver ? "driver" : "direct");
                         });

class FastPrinting : public PrinterMachine {};

// A printer that is ready again as soon as the strobe rises shows what one
// byte costs: the data register written once, the strobe's two writes, and
// one look at the status register, whose problem lines are not read apart.
TEST_P(FastPrinting, EachByteIsOneDataWriteTwoStrobeWritesAndOneStatusRead) {
  boot(with_timing({.min_strobe_us = 1, .busy_us = 0, .ack_us = 0, .init_us = 0}));
  const Bytes bytes = all_byte_values();
  const std::span<const std::uint8_t> all(bytes);
  const std::uint64_t t0 = now_us();
  ASSERT_EQ(centronics::print(*korlix_, all.first(16)).stop, centronics::Stop::none);
  const std::uint64_t t1 = now_us();
  ASSERT_EQ(centronics::print(*korlix_, all.subspan(16)).stop, centronics::Stop::none);
  const std::uint64_t t2 = now_us();
  // The two runs differ only in their length: the setup of a run cancels out.
  const std::uint64_t per_byte = ((t2 - t1) - (t1 - t0)) / (bytes.size() - 32);
  EXPECT_EQ(per_byte, 4 * machine::PortBus::kIoCycleUs);
  EXPECT_EQ(printer().printed(), bytes);
  EXPECT_TRUE(printer().misuses().empty());
}

// The control register after a run holds the lines it held before it:
// nInit high, nSelectIn low, auto feed as set, the strobe released, and no
// direction bit, which would turn a bidirectional port's data lines around.
TEST_P(FastPrinting, ControlRegisterKeepsItsLines) {
  namespace lpt = machine::parallel_port;
  struct Case {
    Way way;
    bool auto_feed;
  };
  for (const Case c : {Case{Way::byte_by_byte, false}, Case{Way::byte_by_byte, true}, Case{Way::batched, false},
                       Case{Way::batched, true}}) {
    SCOPED_TRACE(::testing::Message() << "batched " << (c.way == Way::batched) << ", auto feed " << c.auto_feed);
    boot();
    centronics::prepare(*korlix_);
    korlix_->LPTAutofd(c.auto_feed);
    const std::uint8_t lines = lpt1().state().control;
    EXPECT_EQ(lines & (lpt::kControlInit | lpt::kControlSelectIn), lpt::kControlInit | lpt::kControlSelectIn);
    const Bytes text = {'a', 'b', '\r'};
    EXPECT_EQ(print_by(c.way, *korlix_, text).stop, centronics::Stop::none);
    EXPECT_EQ(lpt1().state().control, lines & ~lpt::kControlDirection);
    EXPECT_EQ(lpt1().state().control & lpt::kControlDirection, 0);
    EXPECT_EQ(printer().printed().size(), c.auto_feed ? 4u : 3u);
    EXPECT_TRUE(printer().misuses().empty());
  }
}

// A port the BIOS put at an address of its own: no standard address echoes
// the data pins, so both ways print through SetPin, slower and as exactly.
TEST_P(FastPrinting, PortAtAnUnusualAddressStillPrintsExactly) {
  for (const Way way : {Way::byte_by_byte, Way::batched}) {
    SCOPED_TRACE(way == Way::batched ? "batched" : "byte by byte");
    emulated::MachineConfig config = emulated::default_machine();
    config.lpt_table = {0x2BC, 0x278, 0};
    boot(config);
    const Bytes bytes = all_byte_values();
    const centronics::Result result = print_by(way, *korlix_, bytes);
    EXPECT_EQ(result.stop, centronics::Stop::none);
    EXPECT_EQ(result.sent, bytes.size());
    EXPECT_EQ(printer().printed(), bytes);
    EXPECT_TRUE(printer().misuses().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, FastPrinting, ::testing::Values(Path::driver, Path::direct),
                         [](const auto& p) { return p.param == Path::driver ? "driver" : "direct"; });

// The handshake as command lists. PortControl always goes to the driver;
// the path decides only how the run reads and writes the port before the
// first list.
class BatchedPrinting : public PrinterMachine {};

TEST_P(BatchedPrinting, AShortFileGoesInOneRequestWithAStrobePerByte) {
  boot();
  const Bytes bytes = all_byte_values();
  std::vector<std::size_t> progress;
  const centronics::Result result =
      centronics::print_batched(*korlix_, bytes, [&](std::size_t sent) { progress.push_back(sent); });
  EXPECT_EQ(result.stop, centronics::Stop::none);
  EXPECT_EQ(printer().printed(), bytes);
  EXPECT_EQ(progress, std::vector<std::size_t>{256});  // one request for all of them
  EXPECT_EQ(strobes_us().size(), bytes.size());
}

TEST_P(BatchedPrinting, ManyBytesGoInEachRequest) {
  emulated::MachineConfig config = emulated::default_machine();
  config.journal_capacity = machine::Journal::kUnbounded;
  boot(config);
  const Bytes bytes = all_byte_values();
  std::vector<std::size_t> progress;
  const auto before = machine_->journal().count("port control");
  const centronics::Result result = centronics::print_batched(
      *korlix_, bytes, [&](std::size_t sent) { progress.push_back(sent); }, {.bytes_per_request = 100});
  EXPECT_EQ(result.stop, centronics::Stop::none);
  EXPECT_EQ(progress, (std::vector<std::size_t>{100, 200, 256}));
  EXPECT_EQ(machine_->journal().count("port control") - before, 3u);
  EXPECT_EQ(printer().printed(), bytes);
  EXPECT_TRUE(printer().misuses().empty());
}

TEST_P(BatchedPrinting, OutOfPaperMidFileStopsAtTheByteAndResumesExactly) {
  for (const std::size_t per_request : {std::size_t{64}, std::size_t{4096}}) {
    SCOPED_TRACE(per_request);
    emulated::MachineConfig config = emulated::default_machine();
    config.devices.printer.paper_capacity = 100;
    boot(config);
    const Bytes bytes = all_byte_values();
    const centronics::Batch batch{.bytes_per_request = per_request};
    const centronics::Result first = centronics::print_batched(*korlix_, bytes, batch);
    EXPECT_EQ(first.stop, centronics::Stop::paper_out);
    ASSERT_EQ(first.sent, 100u);
    EXPECT_EQ(printer().printed(), Bytes(bytes.begin(), bytes.begin() + 100));
    EXPECT_EQ(strobes_us().size(), 100u);  // the 101st byte was never strobed

    printer().load_paper(std::nullopt);
    const centronics::Result second =
        centronics::print_batched(*korlix_, std::span<const std::uint8_t>(bytes).subspan(first.sent), batch);
    EXPECT_EQ(second.stop, centronics::Stop::none);
    EXPECT_EQ(second.sent, bytes.size() - 100);
    EXPECT_EQ(printer().printed(), bytes);
    EXPECT_TRUE(printer().misuses().empty());
  }
}

// The problem comes between two requests: the next list's first wait gives
// up, its status names the problem, and nothing after it went out.
TEST_P(BatchedPrinting, PrinterProblemsMidFileStopAtTheByteAndResumeExactly) {
  for (const Problem& problem : kProblems) {
    SCOPED_TRACE(problem.name);
    boot();
    const Bytes bytes = all_byte_values();
    const centronics::Batch batch{.bytes_per_request = 64};
    const centronics::Result first = centronics::print_batched(
        *korlix_, bytes,
        [&](std::size_t sent) {
          if (sent == 64) problem.raise(printer());
        },
        batch);
    EXPECT_EQ(first.stop, problem.stop);
    ASSERT_EQ(first.sent, 64u);
    EXPECT_EQ(printer().printed(), Bytes(bytes.begin(), bytes.begin() + 64));

    problem.clear(printer());
    const centronics::Result second =
        centronics::print_batched(*korlix_, std::span<const std::uint8_t>(bytes).subspan(first.sent), batch);
    EXPECT_EQ(second.stop, centronics::Stop::none);
    EXPECT_EQ(printer().printed(), bytes);
    EXPECT_TRUE(printer().misuses().empty());
  }
}

// A request that fails, and a driver that answers without doing the work
// (the list comes back as it went): neither passes for bytes printed.
TEST_P(BatchedPrinting, ListTheDriverDidNotCarryOutStopsAtTheByteAndResumesExactly) {
  for (const win32::DWORD error : {win32::ERROR_GEN_FAILURE, win32::ERROR_SUCCESS}) {
    SCOPED_TRACE(error);
    boot();
    const Bytes bytes = all_byte_values();
    const centronics::Batch batch{.bytes_per_request = 64};
    const centronics::Result first = centronics::print_batched(
        *korlix_, bytes,
        [&](std::size_t sent) {
          if (sent == 128) machine_->faults().fail_next("driver.port control", error);
        },
        batch);
    EXPECT_EQ(first.stop, centronics::Stop::no_answer);
    ASSERT_EQ(first.sent, 128u);
    EXPECT_EQ(strobes_us().size(), 128u);
    EXPECT_EQ(lpt1().state().control & machine::parallel_port::kControlStrobe, 0);  // strobe released

    const centronics::Result second =
        centronics::print_batched(*korlix_, std::span<const std::uint8_t>(bytes).subspan(first.sent), batch);
    EXPECT_EQ(second.stop, centronics::Stop::none);
    EXPECT_EQ(printer().printed(), bytes);
    EXPECT_TRUE(printer().misuses().empty());
  }
}

// Busy longer than one wait of the driver (10 ms) is a slow printer, not a
// problem: the run asks again from the byte it did not take.
TEST_P(BatchedPrinting, SlowPrinterIsWaitedFor) {
  boot(with_timing({.busy_us = 15'000}));
  const Bytes text = {'s', 'l', 'o', 'w', '\r'};
  const centronics::Result result = centronics::print_batched(*korlix_, text);
  EXPECT_EQ(result.stop, centronics::Stop::none);
  EXPECT_EQ(result.sent, text.size());
  EXPECT_EQ(printer().printed(), text);
  EXPECT_TRUE(printer().misuses().empty());
}

// A run longer than one list may take (the driver gives a list 100 ms of
// waits and delays) goes on where each list stopped: at a byte's wait, or at
// its strobe's hold with the strobe low, which the run then holds and
// releases itself. Every byte is printed once, with no misuse.
TEST_P(BatchedPrinting, ListsThatRunOutOfTimeGoOnWhereTheyStopped) {
  struct Case {
    const char* what;
    machine::PrinterTiming timing;
    Port_32::Word strobe_us;
  };
  const Case cases[] = {
      {"stopped at a wait for a slow printer", {.busy_us = 3'000}, 1},
      {"stopped at a long strobe's hold", {.min_strobe_us = 1, .busy_us = 5}, 9'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boot(with_timing(c.timing));
    Bytes text;
    for (int i = 0; i < 60; ++i) text.push_back(static_cast<std::uint8_t>('A' + i % 26));
    const centronics::Result result = centronics::print_batched(*korlix_, text, {.strobe_us = c.strobe_us});
    EXPECT_EQ(result.stop, centronics::Stop::none);
    EXPECT_EQ(result.sent, text.size());
    EXPECT_EQ(printer().printed(), text);
    EXPECT_TRUE(printer().misuses().empty());
  }
}

// A printer that stays busy past the run's patience: the run stops with the
// count of bytes strobed, and printing goes on from there.
TEST_P(BatchedPrinting, BusyPastThePatienceTimesOutAtTheByteAndResumesExactly) {
  constexpr std::uint64_t kWaitUs = 10'000;  // how long one wait of the driver polls
  boot(with_timing({.busy_us = 25'000}));
  const Bytes text = {'a', 'b', 'c'};
  const std::uint64_t t0 = now_us();
  const centronics::Result first = centronics::print_batched(*korlix_, text, {.patience = 2});
  EXPECT_EQ(first.stop, centronics::Stop::timeout);
  ASSERT_EQ(first.sent, 1u);
  EXPECT_GE(now_us() - t0, 2 * kWaitUs);
  EXPECT_EQ(strobes_us().size(), 1u);

  const centronics::Result second =
      centronics::print_batched(*korlix_, std::span<const std::uint8_t>(text).subspan(first.sent));
  EXPECT_EQ(second.stop, centronics::Stop::none);
  EXPECT_EQ(printer().printed(), text);
  EXPECT_TRUE(printer().misuses().empty());
}

// The strobe stays low for the delay asked for, on the machine's clock: a
// printer that wants a long strobe gets every byte with a long enough one,
// and loses every byte strobed shorter.
TEST_P(BatchedPrinting, StrobeIsHeldAsLongAsAsked) {
  struct Case {
    Port_32::Word strobe_us;
    bool printed;
  };
  for (const Case c : {Case{1, false}, Case{50, true}}) {
    SCOPED_TRACE(c.strobe_us);
    boot(with_timing({.min_strobe_us = 50}));
    const Bytes text = {'l', 'o', 'n', 'g'};
    const centronics::Result result = centronics::print_batched(*korlix_, text, {.strobe_us = c.strobe_us});
    EXPECT_EQ(result.sent, text.size());
    ASSERT_EQ(strobes_us().size(), text.size());
    for (const std::uint64_t held : strobes_us()) EXPECT_GE(held, c.strobe_us);
    if (c.printed) {
      EXPECT_EQ(printer().printed(), text);
      EXPECT_TRUE(printer().misuses().empty());
    } else {
      EXPECT_TRUE(printer().printed().empty());
      ASSERT_EQ(printer().misuses().size(), text.size());
      EXPECT_EQ(printer().misuses()[0].what, machine::printer::kStrobeTooShort);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, BatchedPrinting, ::testing::Values(Path::driver, Path::direct),
                         [](const auto& p) { return p.param == Path::driver ? "driver" : "direct"; });

}  // namespace
}  // namespace korlix::testing
