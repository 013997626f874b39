// The driver core's scan of PCI configuration space for parallel cards, on
// a PCI bus built for each case: bridges and the buses behind them,
// multi-function devices, cards whose I/O is off or whose BAR names memory,
// no bus at all, and a port access that fails half way.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include <korlix/korlixhw/pci_scan.h>
#include <korlix/machine/devices/pci_bus.h>
#include <korlix/machine/port_bus.h>

namespace korlix::korlixhw {
namespace {

namespace pci = machine::pci;
using machine::PciConfigSpace;
using machine::Width;

// The core's hardware as far as the scan needs it: port accesses on a bus,
// the n-th of which may fail.
class BusHardware final : public Hardware {
 public:
  explicit BusHardware(machine::PortBus& bus) : bus_(bus) {}
  Status start() noexcept override { return kSuccess; }
  void stop() noexcept override {}
  bool allows(std::uint16_t, unsigned) const noexcept override { return true; }
  Status in(std::uint16_t port, unsigned width, std::uint32_t& value) noexcept override {
    if (++accesses == fail_at) return win32::ERROR_IO_DEVICE;
    value = bus_.read(port, machine::width_of(width));
    return kSuccess;
  }
  Status out(std::uint16_t port, unsigned width, std::uint32_t value) noexcept override {
    if (++accesses == fail_at) return win32::ERROR_IO_DEVICE;
    bus_.write(port, machine::width_of(width), value);
    return kSuccess;
  }
  Status stall_us(std::uint32_t) noexcept override { return kSuccess; }
  std::uint64_t now_us() noexcept override { return 0; }
  Status map(std::uint32_t, std::uint32_t, const LptWords&, Mapping&) noexcept override { return win32::ERROR_NOT_SUPPORTED; }
  void unmap(const Mapping&) noexcept override {}

  unsigned accesses = 0;
  unsigned fail_at = 0;  // 0: none fails

 private:
  machine::PortBus& bus_;
};

PciConfigSpace bridge_to(unsigned secondary, unsigned subordinate) {
  PciConfigSpace space;
  space.set(pci::kVendorId, Width::dword, 0x12340ABCu);
  space.set(pci::kHeaderType, Width::byte, 0x01);
  space.set(pci::kClass, Width::byte, 0x06);
  space.set(pci::kSubclass, Width::byte, 0x04);
  space.set(0x19, Width::byte, secondary);
  space.set(0x1A, Width::byte, subordinate);
  return space;
}

PciConfigSpace multi_function(PciConfigSpace space) {
  space.set(pci::kHeaderType, Width::byte, 0x80);
  return space;
}

struct Seen {
  unsigned bus, device, function;
  std::uint16_t base, extended;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const std::vector<ParallelPortFound>& cards) {
  std::vector<Seen> out;
  for (const ParallelPortFound& c : cards) out.push_back({c.pci_bus, c.pci_device, c.pci_function, c.base, c.extended});
  return out;
}

class PciScan : public ::testing::Test {
 protected:
  void plug_in_bus() { bus_.attach({pci::kAddressPort, pci::kPortCount, Width::dword}, pci_); }
  std::vector<ParallelPortFound> scan(Status& status) {
    std::array<ParallelPortFound, kMaxParallelPorts> cards{};
    const std::size_t n = find_pci_parallel_cards(hardware_, cards, status);
    return {cards.begin(), cards.begin() + static_cast<std::ptrdiff_t>(n)};
  }

  machine::PortBus bus_;
  machine::PciBus pci_;
  BusHardware hardware_{bus_};
};

TEST_F(PciScan, FindsEachCardInBusOrderBehindBridgesAndInEveryFunction) {
  plug_in_bus();
  pci_.add(0, 0, 0, pci::host_bridge());
  pci_.add(0, 1, 0, bridge_to(1, 2));
  pci_.add(2, 0, 0, pci::parallel_card(0xE000, 0xE010));  // behind the bridge, two buses down
  pci_.add(0, 7, 0, multi_function(pci::host_bridge()));
  pci_.add(0, 7, 1, pci::parallel_card(0xC000, 0));
  pci_.add(0, 7, 3, pci::parallel_card(0xD010, 0xD000));
  // Device 9 says it has one function: what else answers there is not it.
  pci_.add(0, 9, 0, pci::parallel_card(0xB000, 0));
  pci_.add(0, 9, 2, pci::parallel_card(0xB100, 0));
  Status status = ~kSuccess;
  const auto cards = scan(status);
  EXPECT_EQ(status, kSuccess);
  EXPECT_EQ(seen(cards), (std::vector<Seen>{{0, 7, 1, 0xC000, 0},
                                            {0, 7, 3, 0xD010, 0xD000},
                                            {0, 9, 0, 0xB000, 0},
                                            {2, 0, 0, 0xE000, 0xE010}}));
  ASSERT_FALSE(cards.empty());
  EXPECT_EQ(cards[0].pci_vendor, pci::kParallelCardVendor);
  EXPECT_EQ(cards[0].pci_device_id, pci::kParallelCardDevice);
  EXPECT_EQ(cards[0].found_in, found_in::kPciBus);
}

TEST_F(PciScan, PassesOverCardsWhosePortsDoNotDecode) {
  plug_in_bus();
  PciConfigSpace off = pci::parallel_card(0xD010, 0xD000);
  off.set(pci::kCommand, Width::word, 0);  // the firmware left its I/O off
  PciConfigSpace memory = pci::parallel_card(0xD020, 0);
  memory.set(pci::kBar0, Width::dword, 0xFEB00000u);  // a memory BAR: no port there
  pci_.add(0, 3, 0, off);
  pci_.add(0, 4, 0, memory);
  Status status = ~kSuccess;
  EXPECT_TRUE(scan(status).empty());
  EXPECT_EQ(status, kSuccess);
}

TEST_F(PciScan, NoBusFindsNothingAndIsNoFailure) {
  Status status = ~kSuccess;
  EXPECT_TRUE(scan(status).empty());
  EXPECT_EQ(status, kSuccess);
  EXPECT_LE(hardware_.accesses, 3u) << "one look at 0xCF8, not a scan of nothing";
}

TEST_F(PciScan, AFailedAccessEndsTheScanWithItsError) {
  plug_in_bus();
  pci_.add(0, 0, 0, pci::host_bridge());
  pci_.add(0, 5, 0, pci::parallel_card(0xD010, 0xD000));
  for (const unsigned fail_at : {1u, 2u, 4u, 9u}) {
    SCOPED_TRACE(fail_at);
    hardware_.accesses = 0;
    hardware_.fail_at = fail_at;
    Status status = kSuccess;
    EXPECT_TRUE(scan(status).empty());
    EXPECT_EQ(status, win32::ERROR_IO_DEVICE);
    EXPECT_GE(hardware_.accesses, fail_at) << "the failure was made";
  }
}

TEST(AddCardPorts, AddsNewPortsOnceAndLendsAListedOneItsExtendedRange) {
  const ParallelPortFound cards[] = {
      {0x378, 0xD000},  // the BIOS listed it, without its second range
      {0xE000, 0xE010},
      {0xE000, 0xE010},  // found twice (two paths to one function): told once
      {0xF000, 0},       // no room left
  };
  std::array<ParallelPortFound, 3> into{{{0x378, 0}, {0x278, 0x678}}};
  const std::size_t count = add_card_ports(into, 2, cards);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(into[0].extended, 0xD000);
  EXPECT_EQ(into[1].extended, 0x678) << "a range the home knew stays";
  EXPECT_EQ(into[2].base, 0xE000);
  EXPECT_EQ(into[2].extended, 0xE010);
}

}  // namespace
}  // namespace korlix::korlixhw
