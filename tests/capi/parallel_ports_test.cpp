// The C interface's parallel ports: the ports the driver found, choosing one
// by its address, and trigger pulses held on the machine's (virtual) clock.

#include <gtest/gtest.h>

#include <korlix.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <korlix/win32/types.h>

#include "fixture.h"
#include "owned_korlix.h"

namespace korlix::testing {
namespace {

// The configuration the OnTodaysPc tests run on; the listing test below expects the driver to find
// exactly one port on it, a card on the PCI bus.
emulated::MachineConfig todays_pc() { return emulated::today_machine(); }

class ParallelPorts : public ::testing::Test {
 protected:
  // The configuration defaults to the default machine; OnTodaysPc passes today's instead.
  explicit ParallelPorts(const emulated::MachineConfig& config = emulated::default_machine())
      : machine_(config), k_(korlix_create()) {}
  korlix_t* k() { return k_.get(); }
  // A failing ASSERT here returns only from open(), not from the test that called it, so the test
  // body goes on after a failed open with the failure already recorded.
  void open() { ASSERT_EQ(korlix_open_driver(k()), 1) << korlix_error_text(korlix_last_error()); }
  // When D0 (pin 2) went high and low again on `port`, in order.
  static std::vector<std::uint64_t> d0_edges(const machine::ParallelPort& port) {
    std::vector<std::uint64_t> edges;
    // Every change to pin 2 counts, rising or falling, so one pulse from a rest of 0 adds two
    // entries: its rise, then its fall.
    for (const auto& change : port.pin_changes()) {
      if (change.pin == 2) edges.push_back(change.time_us);
    }
    return edges;
  }

  // Declared before k_, so the machine is built before korlix_create runs and is destroyed after
  // korlix_destroy.
  TestMachine machine_;
  OwnedKorlix k_;
};

class OnTodaysPc : public ParallelPorts {
 protected:
  OnTodaysPc() : ParallelPorts(todays_pc()) {}
};

TEST_F(OnTodaysPc, ListsTheCardWithItsPlaceOnTheBus) {
  open();
  std::uint32_t count = 99;
  // With no room the call fails with ERROR_INSUFFICIENT_BUFFER, yet it still writes the number of
  // ports it needs into count, replacing the 99.
  EXPECT_EQ(korlix_parallel_ports(k(), nullptr, 0, &count), 0);
  EXPECT_EQ(korlix_last_error(), win32::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(count, 1u);
  // Room for four while one is expected; count comes back as the number actually written.
  std::array<korlix_parallel_port, 4> ports{};
  ASSERT_EQ(korlix_parallel_ports(k(), ports.data(), 4, &count), 1) << korlix_last_error();
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ports[0].base, 0xD010);
  EXPECT_EQ(ports[0].extended, 0xD000);
  EXPECT_EQ(ports[0].found_in, KORLIX_FOUND_IN_PCI_BUS);
  EXPECT_EQ(ports[0].lpt_number, 1);
  EXPECT_EQ(ports[0].pci_device, 5);
  EXPECT_EQ(ports[0].pci_vendor, 0x1C00);
  EXPECT_EQ(ports[0].pci_device_id, 0x3050);
  EXPECT_EQ(ports[0].parport, -1);
}

// The first call has a valid count, so the closed link is the only thing wrong with it; once open,
// a null count is refused on its own.
TEST_F(ParallelPorts, ListingNeedsAnOpenLinkAndACount) {
  std::uint32_t count = 0;
  EXPECT_EQ(korlix_parallel_ports(k(), nullptr, 0, &count), 0);
  EXPECT_EQ(korlix_last_error(), win32::ERROR_NOT_READY);
  open();
  EXPECT_EQ(korlix_parallel_ports(k(), nullptr, 0, nullptr), 0);
  EXPECT_EQ(korlix_last_error(), win32::ERROR_INVALID_PARAMETER);
}

// An address is taken where a port was found; one the user insists on is
// taken unless the system owns it.
TEST_F(ParallelPorts, AnAddressIsTakenWhereAPortWasFoundOrWhereTheUserInsists) {
  open();
  struct Case {
    std::uint16_t base;
    std::uint8_t force;
    bool taken;
  } const cases[] = {
      {0x378, 0, true},  {0x278, 0, true},  {0x300, 0, false}, {0x300, 1, true},  {0x64, 0, false},
      {0x64, 1, false},  {0x62, 1, false},  {0x05, 1, false},  {0xCF8, 1, false}, {0x1F0, 1, false},
      {0xFFFE, 1, false}, {0, 0, true},
  };
  // All cases share one open link and run in order. Without force, only 0x378, 0x278 and 0 are
  // taken; 0x300 needs force 1, and 0x64, 0x62, 0x05, 0xCF8, 0x1F0 and 0xFFFE are refused even
  // when forced. Only refusals have their error checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.base << " force " << int{c.force});
    EXPECT_EQ(korlix_select_parallel_port(k(), c.base, c.force), c.taken ? 1 : 0);
    if (!c.taken) {
      EXPECT_EQ(korlix_last_error(), win32::ERROR_INVALID_PARAMETER);
    }
  }
  // A system address gets a description of its owner; an address the system does not own gets
  // nullptr.
  EXPECT_STREQ(korlix_system_port_owner(0x64), "the keyboard controller (8042)");
  EXPECT_EQ(korlix_system_port_owner(0x378), nullptr);
}

// The lines hold the code for the width asked, measured on the machine's
// clock, then rest at 0; the width achieved is told.
TEST_F(ParallelPorts, APulseHoldsItsWidthThenReturnsToZero) {
  open();
  // Pulses land on LPT1 until another port is selected, which is why the data register at 0x378 is
  // read back after each one.
  machine::ParallelPort& lpt1 = *machine_->parallel_port(1);
  for (const double width : {0.0, 0.0005, 0.002, 0.010, 0.050}) {
    SCOPED_TRACE(width);
    const std::size_t before = d0_edges(lpt1).size();
    double achieved = -1;
    ASSERT_EQ(korlix_pulse(k(), 0x55, width, 0, &achieved), 1) << korlix_last_error();
    const std::vector<std::uint64_t> edges = d0_edges(lpt1);
    ASSERT_EQ(edges.size(), before + 2);
    // Time from the rise to the fall. For 0.002 s, llround gives 2000 µs, so the hold must fall in
    // [2000, 2200) µs and achieved in [0.002, 0.0022). A width of 0 still gives a rise and a fall.
    const std::uint64_t held_us = edges[before + 1] - edges[before];
    EXPECT_GE(held_us, static_cast<std::uint64_t>(std::llround(width * 1e6)));
    EXPECT_LT(held_us, static_cast<std::uint64_t>(std::llround(width * 1e6)) + 200u);
    EXPECT_GE(achieved, width);
    EXPECT_LT(achieved, width + 0.0002);
    // Starts at 0xEE, so reading 0 shows both that the read wrote the value and that the line
    // rests at the rest value 0.
    std::uint8_t data = 0xEE;
    ASSERT_EQ(korlix_get_port_b(k(), 0x378, &data), 1);
    EXPECT_EQ(data, 0);
  }
}

TEST_F(ParallelPorts, APulseRestsAtTheValueGivenOnTheChosenPort) {
  open();
  ASSERT_EQ(korlix_select_parallel_port(k(), 0x278, 0), 1);
  // Pulses D0 on the port at 0x278 and rests at 0x80 there; a null achieved is allowed.
  ASSERT_EQ(korlix_pulse(k(), 0x01, 0.001, 0x80, nullptr), 1);
  std::uint8_t lpt2 = 0;
  std::uint8_t lpt1 = 0xEE;
  ASSERT_EQ(korlix_get_port_b(k(), 0x278, &lpt2), 1);
  ASSERT_EQ(korlix_get_port_b(k(), 0x378, &lpt1), 1);
  EXPECT_EQ(lpt2, 0x80);
  EXPECT_EQ(lpt1, 0) << "LPT1 untouched";
}

TEST_F(ParallelPorts, AWidthThatIsNoWidthIsRefusedBeforeAnyWrite) {
  open();
  machine::ParallelPort& lpt1 = *machine_->parallel_port(1);
  const std::size_t before = lpt1.pin_changes().size();
  // Negative, NaN, infinite and 61 s widths are all refused with ERROR_INVALID_PARAMETER. achieved
  // stays -1, and LPT1's pin record does not grow, so nothing is written.
  for (const double width : {-0.001, std::nan(""), std::numeric_limits<double>::infinity(), 61.0}) {
    SCOPED_TRACE(width);
    double achieved = -1;
    EXPECT_EQ(korlix_pulse(k(), 0x55, width, 0, &achieved), 0);
    EXPECT_EQ(korlix_last_error(), win32::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(achieved, -1);
  }
  EXPECT_EQ(lpt1.pin_changes().size(), before);
}

}  // namespace
}  // namespace korlix::testing
