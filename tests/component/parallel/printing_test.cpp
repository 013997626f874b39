// Printing end to end: the application's Centronics loop, the component's pin
// and signal operations, the emulated parallel port and the printer.

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include <Port_32.h>

#include "centronics.h"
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

TEST_P(Printing, EveryByteValueArrivesExactly) {
  open();
  const Bytes bytes = all_byte_values();
  const centronics::Result result = centronics::print(*korlix_, bytes);
  EXPECT_EQ(result.stop, centronics::Stop::none);
  EXPECT_EQ(result.sent, bytes.size());
  EXPECT_EQ(printer().printed(), bytes);
  EXPECT_TRUE(printer().misuses().empty());
}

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

TEST_P(Printing, PrinterProblemsStopBeforeTheFirstByte) {
  struct Case {
    const char* name;
    void (*set)(machine::Printer&);
    centronics::Stop stop;
  };
  const Case cases[] = {
      {"offline", [](machine::Printer& p) { p.set_online(false); }, centronics::Stop::offline},
      {"no paper", [](machine::Printer& p) { p.set_paper_out(true); }, centronics::Stop::paper_out},
      {"error", [](machine::Printer& p) { p.set_error(true); }, centronics::Stop::error},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set(printer());
    const Bytes text = {'h', 'i'};
    const centronics::Result result = centronics::print(*korlix_, text);
    EXPECT_EQ(result.stop, c.stop);
    EXPECT_EQ(result.sent, 0u);
    EXPECT_TRUE(printer().printed().empty());
    printer().set_online(true);
    printer().set_paper_out(false);
    printer().set_error(false);
  }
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

TEST_P(Printing, NothingAttachedToLpt2MeansNoPrinter) {
  open();
  korlix_->SetLPTNumber(2);
  ASSERT_EQ(korlix_->LPTNumber(), 2);
  const Bytes text = {'x'};
  const centronics::Result result = centronics::print(*korlix_, text);
  EXPECT_NE(result.stop, centronics::Stop::none);
  EXPECT_EQ(result.sent, 0u);
  EXPECT_TRUE(printer().printed().empty());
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

}  // namespace
}  // namespace korlix::testing
