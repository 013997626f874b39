// The PCI bus as a program probes it through 0xCF8/0xCFC, and the parallel
// card it finds there on today's PC: its identity, its ranges (and their
// sizes, as a driver learns them), and the port and ECR at those ranges.

#include <gtest/gtest.h>

#include <cstdint>

#include <korlix/machine/board.h>
#include <korlix/machine/devices/ecp_registers.h>
#include <korlix/machine/devices/parallel_port.h>
#include <korlix/machine/devices/pci_bus.h>

namespace korlix::machine {
namespace {

// Configuration reads and writes the way a driver makes them.
class ConfigCycles {
 public:
  explicit ConfigCycles(PortBus& bus) : bus_(bus) {}
  std::uint32_t read(unsigned device, unsigned function, unsigned reg, Width width = Width::dword) {
    bus_.write(pci::kAddressPort, Width::dword, pci::address(0, device, function, reg));
    return bus_.read(static_cast<std::uint16_t>(pci::kDataPort + (reg & 3u)), width);
  }
  void write(unsigned device, unsigned function, unsigned reg, std::uint32_t value, Width width = Width::dword) {
    bus_.write(pci::kAddressPort, Width::dword, pci::address(0, device, function, reg));
    bus_.write(static_cast<std::uint16_t>(pci::kDataPort + (reg & 3u)), width, value);
  }

 private:
  PortBus& bus_;
};

TEST(PciBus, TodaysPcShowsItsHostBridgeAndTheParallelCardAndNothingElse) {
  Board board(today_machine());
  ConfigCycles config(board.pc().bus());
  EXPECT_EQ(config.read(0, 0, pci::kVendorId), 0x12378086u);
  EXPECT_EQ(config.read(0, 0, pci::kRevision) >> 8, 0x060000u) << "class: host bridge";

  const unsigned slot = pci::kParallelCardSlot;
  EXPECT_EQ(config.read(slot, 0, pci::kVendorId, Width::word), pci::kParallelCardVendor);
  EXPECT_EQ(config.read(slot, 0, pci::kDeviceId, Width::word), pci::kParallelCardDevice);
  EXPECT_EQ(config.read(slot, 0, pci::kClass, Width::byte), 0x07u);
  EXPECT_EQ(config.read(slot, 0, pci::kSubclass, Width::byte), 0x01u);
  EXPECT_EQ(config.read(slot, 0, pci::kHeaderType, Width::byte), 0x00u) << "one function";
  EXPECT_EQ(config.read(slot, 0, pci::kBar0), 0xD011u);
  EXPECT_EQ(config.read(slot, 0, pci::kBar1), 0xD001u);
  EXPECT_EQ(config.read(slot, 0, pci::kCommand, Width::word) & pci::kCommandIoSpace, pci::kCommandIoSpace);

  for (const unsigned empty : {1u, 4u, 6u, 31u}) EXPECT_EQ(config.read(empty, 0, pci::kVendorId), pci::kNobody);
  EXPECT_EQ(config.read(slot, 1, pci::kVendorId), pci::kNobody) << "no second function";
}

TEST(PciBus, ABarTellsItsSizeAndTakesItsAddressBack) {
  Board board(today_machine());
  ConfigCycles config(board.pc().bus());
  const unsigned slot = pci::kParallelCardSlot;
  struct Bar {
    std::uint8_t reg;
    std::uint32_t sized;
    std::uint32_t assigned;
  } const bars[] = {{pci::kBar0, 0xFFFFFFF9u, 0xD011u}, {pci::kBar1, 0xFFFFFFFDu, 0xD001u}};
  for (const Bar& bar : bars) {
    config.write(slot, 0, bar.reg, 0xFFFFFFFFu);
    EXPECT_EQ(config.read(slot, 0, bar.reg), bar.sized);
    config.write(slot, 0, bar.reg, bar.assigned);
    EXPECT_EQ(config.read(slot, 0, bar.reg), bar.assigned);
  }
  // The identity is read-only.
  config.write(slot, 0, pci::kVendorId, 0);
  EXPECT_EQ(config.read(slot, 0, pci::kVendorId, Width::word), pci::kParallelCardVendor);
}

TEST(PciBus, OnlyA32BitAccessAtCf8SetsTheAddress) {
  Board board(today_machine());
  PortBus& bus = board.pc().bus();
  bus.write(pci::kAddressPort, Width::dword, pci::address(0, 0, 0, 0));
  bus.write(pci::kAddressPort + 1, Width::byte, 0x06);  // a chipset's reset register, not the bus's
  bus.write(pci::kAddressPort, Width::word, 0x0000);
  EXPECT_EQ(bus.read(pci::kAddressPort, Width::dword), pci::address(0, 0, 0, 0));
  EXPECT_EQ(bus.read(pci::kAddressPort, Width::byte), 0xFFu);
  EXPECT_EQ(bus.read(pci::kDataPort, Width::word), 0x8086u);
  // With the enable bit clear, no function answers.
  bus.write(pci::kAddressPort, Width::dword, pci::address(0, 0, 0, 0) & ~pci::kEnable);
  EXPECT_EQ(bus.read(pci::kDataPort, Width::dword), pci::kNobody);
  // Nor on a bus the board has not.
  bus.write(pci::kAddressPort, Width::dword, pci::address(1, 0, 0, 0));
  EXPECT_EQ(bus.read(pci::kDataPort, Width::dword), pci::kNobody);
}

TEST(PciBus, TheCardsPortAndEcrAnswerAtItsRanges) {
  Board board(today_machine());
  PortBus& bus = board.pc().bus();
  ASSERT_NE(board.pci_parallel_port(), nullptr);
  EXPECT_EQ(board.parallel_port(1), nullptr) << "the board has no LPT1 of its own";
  EXPECT_EQ(lpt_table(board.pc().memory()), (LptTable{0, 0, 0})) << "no BIOS lists a card";
  bus.write(0xD010, Width::byte, 0xA5);
  EXPECT_EQ(bus.read(0xD010, Width::byte), 0xA5u);
  EXPECT_EQ(bus.read(0xD002, Width::byte), std::uint32_t{ecp_registers::kEcrPowerOn} | ecp_registers::kEcrFifoEmpty);
  EXPECT_NE(board.printer(), nullptr) << "the printer is on the card";
}

TEST(PciBus, TheDefaultMachineHasNone) {
  Board board(default_machine());
  EXPECT_EQ(board.pci_bus(), nullptr);
  EXPECT_EQ(board.pc().bus().device_at(pci::kDataPort), nullptr);
  EXPECT_EQ(board.pci_parallel_port(), nullptr);
}

TEST(PciBus, ACardWhoseRangesAreNotAlignedIsRefused) {
  MachineConfig config = today_machine();
  config.devices.pci_parallel = PciParallelCardConfig{0xD014, 0xD000};
  EXPECT_THROW(Board{config}, std::invalid_argument);
}

}  // namespace
}  // namespace korlix::machine
