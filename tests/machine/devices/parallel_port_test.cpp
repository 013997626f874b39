#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <korlix/machine/clock.h>
#include <korlix/machine/devices/parallel_port.h>
#include <korlix/machine/journal.h>
#include <korlix/machine/port_bus.h>

namespace korlix::machine {
namespace {

namespace lpt = parallel_port;
using PinChange = ParallelPort::PinChange;

constexpr std::uint16_t kLptBase = lpt::kDefaultBase;
// All five inputs high: what an empty connector reads.
constexpr std::uint8_t kPulledUp = 0x7F;

// Stands in for whatever is plugged in: remembers what it was told and
// shows the levels the test sets.
class FakePeer final : public ParallelPeer {
 public:
  struct Told {
    ParallelOutputs pins;
    std::uint64_t time_us;
    bool operator==(const Told&) const = default;
  };

  void outputs_changed(const ParallelOutputs& pins, std::uint64_t now_us) override { told.push_back({pins, now_us}); }
  ParallelInputs inputs(std::uint64_t) override { return levels; }

  ParallelInputs levels{};
  std::vector<Told> told;
};

// The port on a bus at LPT1's ports. The bus here does not advance the
// clock, so each test moves time on itself.
class ParallelPortTest : public ::testing::Test {
 protected:
  ParallelPortTest() { bus.attach({kLptBase, lpt::kPortCount, Width::byte}, port); }

  std::uint8_t get(std::uint16_t offset) {
    return static_cast<std::uint8_t>(bus.read(static_cast<std::uint16_t>(kLptBase + offset), Width::byte));
  }
  void put(std::uint16_t offset, std::uint8_t value) {
    bus.write(static_cast<std::uint16_t>(kLptBase + offset), Width::byte, value);
  }
  std::vector<std::string> journaled_pins() const {
    std::vector<std::string> out;
    for (const JournalEntry& e : journal.entries_of("lpt1.pins")) out.push_back(e.args());
    return out;
  }

  VirtualClock clock;
  Journal journal{clock};
  ParallelPort port{"lpt1", clock, &journal};
  PortBus bus{&journal};
};

TEST_F(ParallelPortTest, PowerOnAndResetLeaveThePortAsTheBiosDoes) {
  auto check_power_on = [&] {
    EXPECT_EQ(get(lpt::kData), 0u);
    EXPECT_EQ(get(lpt::kControl), lpt::kControlPowerOn | lpt::kControlReadAsOne);
    EXPECT_EQ(get(lpt::kStatus), kPulledUp);
    EXPECT_EQ(port.outputs(), (ParallelOutputs{0, true, true, true, false}));
    EXPECT_EQ(port.state(), ParallelPort::State{});
  };
  check_power_on();
  EXPECT_EQ(port.name(), "lpt1");

  put(lpt::kData, 0x5A);
  put(lpt::kControl, lpt::kControlStrobe | lpt::kControlAutoFeed | lpt::kControlIrqEnable | lpt::kControlDirection);
  bus.reset_devices();
  check_power_on();
}

TEST_F(ParallelPortTest, ControlBitsDriveTheirPinsWithTheAdapterInversions) {
  struct Case {
    const char* name;
    std::uint8_t bit;
    int pin;
    bool level_when_set;
  } const cases[] = {
      {"strobe", lpt::kControlStrobe, lpt::kPinStrobe, false},
      {"auto feed", lpt::kControlAutoFeed, lpt::kPinAutoFeed, false},
      {"init is not inverted", lpt::kControlInit, lpt::kPinInit, true},
      {"select in", lpt::kControlSelectIn, lpt::kPinSelectIn, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(lpt::kControl, c.bit);
    for (const Case& other : cases) {
      EXPECT_EQ(port.pin(other.pin), other.bit == c.bit ? other.level_when_set : !other.level_when_set)
          << "pin " << other.pin;
    }
    put(lpt::kControl, 0);
    EXPECT_EQ(port.pin(c.pin), !c.level_when_set);
  }
}

TEST_F(ParallelPortTest, ControlReadsBackBitsZeroToFourAndOnesAbove) {
  struct Case {
    std::uint8_t written;
    std::uint8_t read;
  } const cases[] = {
      {0x00, 0xE0},
      {0x1F, 0xFF},
      {lpt::kControlDirection, 0xE0},  // latched, but not on the read path
      {0xC5, 0xE5},
      {0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.written));
    put(lpt::kControl, c.written);
    EXPECT_EQ(get(lpt::kControl), c.read);
    EXPECT_EQ(port.state().control, c.written & lpt::kControlLatched);
  }
  // Setting the direction bit is noted once per time it goes up.
  EXPECT_EQ(journal.count("lpt1.write"), 2u);
}

TEST_F(ParallelPortTest, DataLatchDrivesPinsTwoToNineAndReadsBack) {
  for (unsigned value = 0; value < 256; ++value) {
    put(lpt::kData, static_cast<std::uint8_t>(value));
    if (get(lpt::kData) != value) FAIL() << "data " << value;
    for (int bit = 0; bit < 8; ++bit) {
      if (port.pin(lpt::kPinData0 + bit) != (((value >> bit) & 1u) != 0)) FAIL() << "data " << value << " bit " << bit;
    }
  }
  EXPECT_EQ(port.outputs().data, 0xFFu);
}

TEST_F(ParallelPortTest, StatusShowsTheInputPinsWithBusyInverted) {
  struct Case {
    const char* name;
    int pin;
    std::uint8_t status_when_low;  // the others held high
  } const cases[] = {
      {"nError", lpt::kPinError, kPulledUp & ~lpt::kStatusError},
      {"Select", lpt::kPinSelect, kPulledUp & ~lpt::kStatusSelect},
      {"PaperEnd", lpt::kPinPaperEnd, kPulledUp & ~lpt::kStatusPaperEnd},
      {"nAck", lpt::kPinAck, kPulledUp & ~lpt::kStatusAck},
      {"Busy low reads 1", lpt::kPinBusy, kPulledUp | lpt::kStatusBusy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port.drive_input(c.pin, false);
    EXPECT_EQ(get(lpt::kStatus), c.status_when_low);
    EXPECT_FALSE(port.pin(c.pin));
    port.drive_input(c.pin, true);
    EXPECT_EQ(get(lpt::kStatus), kPulledUp);
    EXPECT_TRUE(port.pin(c.pin));
  }
  // Bits 0-2 are not wired and read 1 whatever the pins do.
  for (const Case& c : cases) port.drive_input(c.pin, false);
  EXPECT_EQ(get(lpt::kStatus), lpt::kStatusUnused | lpt::kStatusBusy);
  EXPECT_EQ(port.inputs(), (ParallelInputs{false, false, false, false, false}));
}

TEST_F(ParallelPortTest, WritesToStatusAndOddPinsChangeNothing) {
  put(lpt::kStatus, 0x00);
  put(lpt::kStatus, 0xFF);
  EXPECT_EQ(get(lpt::kStatus), kPulledUp);
  EXPECT_EQ(journal.count("lpt1.write"), 2u);

  port.drive_input(lpt::kPinStrobe, false);  // an output, not the test plug's to drive
  port.drive_input(0, false);
  port.drive_input(99, false);
  EXPECT_TRUE(port.pin(lpt::kPinStrobe));
  EXPECT_EQ(journal.count("lpt1.drive_input"), 3u);
  EXPECT_EQ(port.state(), ParallelPort::State{});

  // Ground and pins outside the connector read low.
  for (int p : {lpt::kFirstGroundPin, lpt::kPinCount, 0, -1, 26}) EXPECT_FALSE(port.pin(p)) << "pin " << p;
}

TEST_F(ParallelPortTest, APeerHearsOfEveryOutputChangeAndItsLevelsOverrideDrivenOnes) {
  FakePeer peer;
  peer.levels = ParallelInputs{true, false, false, true, true};  // a ready printer
  port.drive_input(lpt::kPinSelect, false);
  clock.advance_us(7);
  put(lpt::kData, 0x41);
  port.attach(&peer);
  EXPECT_EQ(peer.told, (std::vector<FakePeer::Told>{{{0x41, true, true, true, false}, 7}}));
  EXPECT_EQ(get(lpt::kStatus),
            lpt::kStatusUnused | lpt::kStatusBusy | lpt::kStatusAck | lpt::kStatusSelect | lpt::kStatusError);

  clock.advance_us(3);
  put(lpt::kControl, lpt::kControlPowerOn | lpt::kControlStrobe);
  put(lpt::kControl, lpt::kControlPowerOn | lpt::kControlStrobe);  // no pin moves: the peer is not told
  put(lpt::kData, 0x41);
  clock.advance_us(1);
  put(lpt::kControl, 0);
  EXPECT_EQ(peer.told, (std::vector<FakePeer::Told>{{{0x41, true, true, true, false}, 7},
                                                    {{0x41, false, true, true, false}, 10},
                                                    {{0x41, true, true, false, true}, 11}}));

  // Unplugged, the levels the test plug holds come back.
  port.attach(nullptr);
  put(lpt::kData, 0x00);
  EXPECT_EQ(peer.told.size(), 3u);
  EXPECT_EQ(get(lpt::kStatus), kPulledUp & ~lpt::kStatusSelect);
}

TEST_F(ParallelPortTest, PinChangesAreLoggedOnTheMachineClock) {
  clock.advance_us(10);
  put(lpt::kData, 0x03);
  clock.advance_us(5);
  put(lpt::kControl, lpt::kControlPowerOn | lpt::kControlStrobe);
  clock.advance_us(2);
  put(lpt::kControl, lpt::kControlPowerOn);
  port.drive_input(lpt::kPinBusy, false);  // seen only when the status register is read
  clock.advance_us(3);
  get(lpt::kStatus);
  get(lpt::kStatus);
  clock.advance_us(1);
  put(lpt::kControl, lpt::kControlSelectIn);  // nInit low

  const std::vector<PinChange> expected = {
      {10, 2, true}, {10, 3, true}, {15, lpt::kPinStrobe, false}, {17, lpt::kPinStrobe, true},
      {20, lpt::kPinBusy, false}, {21, lpt::kPinInit, false},
  };
  EXPECT_EQ(port.pin_changes(), expected);
  EXPECT_EQ(journaled_pins(), (std::vector<std::string>{"pin 2 D0 high", "pin 3 D1 high", "pin 1 nStrobe low",
                                                        "pin 1 nStrobe high", "pin 11 Busy low", "pin 16 nInit low"}));

  // A reset shows up in the log; it does not clear it.
  bus.reset_devices();
  EXPECT_EQ(port.pin_changes().size(), expected.size() + 3);  // D0, D1 low; nInit high
  EXPECT_EQ(port.pin_changes().back(), (PinChange{21, lpt::kPinInit, true}));
}

TEST(ParallelPortLog, KeepsTheLatestChangesWithinItsBound) {
  VirtualClock clock;
  ParallelPort port{"lpt1", clock};  // no journal: this is about the log alone
  // Each write toggles nStrobe once; run well past the bound.
  const std::uint64_t total = 2 * lpt::kPinLogCapacity + lpt::kPinLogCapacity / 3 + 17;
  for (std::uint64_t i = 0; i < total; ++i) {
    clock.advance_us(1);
    port.write(lpt::kControl, Width::byte,
               (i % 2 == 0) ? std::uint32_t{lpt::kControlPowerOn | lpt::kControlStrobe} : lpt::kControlPowerOn);
  }
  const std::vector<PinChange> log = port.pin_changes();
  EXPECT_EQ(log.size(), lpt::kPinLogCapacity);
  EXPECT_EQ(port.pin_changes_dropped() + log.size(), total);
  // Nothing missing in between: change n happened at n + 1 us, strobe low on even n.
  for (std::size_t k = 0; k < log.size(); ++k) {
    const std::uint64_t n = port.pin_changes_dropped() + k;
    if (log[k] != PinChange{n + 1, lpt::kPinStrobe, n % 2 != 0}) FAIL() << "entry " << k;
  }
}

TEST(ParallelPortLog, IsReadAsItGrowsWithWhatTheRingWroteOverCounted) {
  VirtualClock clock;
  ParallelPort port{"lpt1", clock};
  // Change n toggles nStrobe at n + 1 us: low on even n.
  const auto log_changes = [&](std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t n = port.pin_log_mark().next;
      clock.advance_us(1);
      port.write(lpt::kControl, Width::byte,
                 n % 2 == 0 ? std::uint32_t{lpt::kControlPowerOn | lpt::kControlStrobe} : lpt::kControlPowerOn);
    }
  };
  const auto change = [](std::uint64_t n) { return PinChange{n + 1, lpt::kPinStrobe, n % 2 != 0}; };

  // Nothing logged yet: the power-on outputs and the pulled-up inputs.
  const std::uint32_t power_on = (1u << lpt::kPinStrobe) | (1u << lpt::kPinAutoFeed) | (1u << lpt::kPinInit) |
                                 (1u << lpt::kPinAck) | (1u << lpt::kPinBusy) | (1u << lpt::kPinPaperEnd) |
                                 (1u << lpt::kPinSelect) | (1u << lpt::kPinError);
  EXPECT_EQ(port.pin_log_mark(), (ParallelPort::PinLogMark{0, power_on, 0}));
  log_changes(10);
  struct Case {
    const char* name;
    std::uint64_t logged;  // changes logged before the read, in all
    std::uint64_t first;
    std::uint64_t lost;
    std::uint64_t kept_from;  // the number of the first change read
  };
  const Case cases[] = {
      {"from_the_start", 10, 0, 0, 0},
      {"from_the_middle", 10, 7, 0, 7},
      {"nothing_new", 10, 10, 0, 10},
      {"past_the_end", 10, 12, 0, 12},
      {"ring_full_nothing_lost", lpt::kPinLogCapacity + 5, 5, 0, 5},
      {"ring_wrote_over_some", lpt::kPinLogCapacity + 5, 2, 3, 5},
      {"ring_wrote_over_all_asked", 3 * lpt::kPinLogCapacity, 0, 2 * lpt::kPinLogCapacity, 2 * lpt::kPinLogCapacity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_changes(c.logged - port.pin_log_mark().next);
    const ParallelPort::PinLogRead read = port.pin_changes_since(c.first);
    EXPECT_EQ(read.lost, c.lost);
    EXPECT_EQ(read.next, c.logged);
    EXPECT_EQ(read.time_us, clock.now_us());
    const std::uint64_t read_count = c.logged > c.kept_from ? c.logged - c.kept_from : 0;
    ASSERT_EQ(read.changes.size(), read_count);
    for (std::size_t k = 0; k < read.changes.size(); ++k) {
      if (read.changes[k] != change(c.kept_from + k)) FAIL() << "change " << c.kept_from + k;
    }
    EXPECT_EQ(port.pin_changes_dropped(), c.logged - std::min<std::uint64_t>(c.logged, lpt::kPinLogCapacity));
  }
}

// The levels a mark gives are the ones the logged changes leave: the outputs
// as driven, the inputs as the status register last read them.
TEST_F(ParallelPortTest, AMarkGivesTheLevelsTheLogStandsAt) {
  const auto levels = [&] { return port.pin_log_mark().levels; };
  put(lpt::kData, 0x81);
  put(lpt::kControl, lpt::kControlStrobe);
  const std::uint32_t outputs =
      (0x81u << lpt::kPinData0) | (1u << lpt::kPinAutoFeed) | (1u << lpt::kPinSelectIn);  // strobe, init low
  const std::uint32_t pulled_up = (1u << lpt::kPinAck) | (1u << lpt::kPinBusy) | (1u << lpt::kPinPaperEnd) |
                                  (1u << lpt::kPinSelect) | (1u << lpt::kPinError);
  EXPECT_EQ(levels(), outputs | pulled_up);
  port.drive_input(lpt::kPinPaperEnd, false);
  EXPECT_EQ(levels(), outputs | pulled_up);  // not read yet
  get(lpt::kStatus);
  EXPECT_EQ(levels(), outputs | (pulled_up & ~(1u << lpt::kPinPaperEnd)));
  EXPECT_EQ(port.pin_log_mark().next, port.pin_changes().size());
}

}  // namespace
}  // namespace korlix::machine
