// A PCI bus as a program reaches it through configuration mechanism #1: a
// 32-bit address written to 0xCF8 picks a bus, device, function and
// register; 0xCFC-0xCFF then read and write that register, at any width.
// The board adds its functions: a host bridge at 0:0.0 and the cards in
// their slots (a test may put bridges and buses behind them). A function is
// its configuration space; what the card does at the I/O ranges its base
// address registers name, the board puts on the port bus.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

#include <korlix/machine/port_bus.h>

namespace korlix::machine {

namespace pci {
// The two registers of mechanism #1, 4 ports each, as one range.
inline constexpr std::uint16_t kAddressPort = 0xCF8;
inline constexpr std::uint16_t kDataPort = 0xCFC;
inline constexpr std::uint16_t kPortCount = 8;
// The address register: enable, bus (23-16), device (15-11), function
// (10-8), register (7-2).
inline constexpr std::uint32_t kEnable = 0x80000000u;
inline constexpr std::uint32_t kAddressBits = 0x80FFFFFCu;
inline constexpr unsigned kBuses = 256;
inline constexpr unsigned kDevicesPerBus = 32;
inline constexpr unsigned kFunctionsPerDevice = 8;
constexpr std::uint32_t address(unsigned bus, unsigned device, unsigned function, unsigned reg) noexcept {
  return kEnable | (bus & 0xFFu) << 16 | (device & 0x1Fu) << 11 | (function & 0x7u) << 8 | (reg & 0xFCu);
}

// Registers of the configuration header (type 0).
inline constexpr std::uint8_t kVendorId = 0x00;
inline constexpr std::uint8_t kDeviceId = 0x02;
inline constexpr std::uint8_t kCommand = 0x04;
inline constexpr std::uint8_t kRevision = 0x08;
inline constexpr std::uint8_t kProgIf = 0x09;
inline constexpr std::uint8_t kSubclass = 0x0A;
inline constexpr std::uint8_t kClass = 0x0B;
inline constexpr std::uint8_t kHeaderType = 0x0E;
inline constexpr std::uint8_t kBar0 = 0x10;
inline constexpr std::uint8_t kBar1 = 0x14;
inline constexpr std::uint8_t kSubsystemVendorId = 0x2C;
inline constexpr std::uint8_t kSubsystemId = 0x2E;
inline constexpr std::uint16_t kConfigSize = 256;
// Command: the function answers in I/O space.
inline constexpr std::uint16_t kCommandIoSpace = 0x0001;
// Bit 0 of a base address register: an I/O range.
inline constexpr std::uint32_t kBarIo = 0x1;
// What a read of a function that is not there gives.
inline constexpr std::uint32_t kNobody = 0xFFFFFFFFu;

// The parallel card's identity: a PCIe parallel port of the common kind,
// class 07h (communication), subclass 01h (parallel), interface 03h
// (IEEE 1284 controller).
inline constexpr std::uint16_t kParallelCardVendor = 0x1C00;
inline constexpr std::uint16_t kParallelCardDevice = 0x3050;
inline constexpr std::uint8_t kParallelCardSlot = 5;
// Its ranges: BAR0 the standard and EPP registers, BAR1 the extended ones
// (ECR at +2).
inline constexpr std::uint16_t kParallelCardBar0Size = 8;
inline constexpr std::uint16_t kParallelCardBar1Size = 4;
}  // namespace pci

// One function's 256 bytes of configuration space, each bit writable or not
// as the hardware makes it: a base address register's low bits stay, which
// is how a program learns the size of its range.
class PciConfigSpace {
 public:
  std::uint32_t read(std::uint8_t offset, Width width) const noexcept;
  void write(std::uint8_t offset, Width width, std::uint32_t value) noexcept;

  // Building the function: fixed contents, and which bits a write reaches.
  void set(std::uint8_t offset, Width width, std::uint32_t value) noexcept;
  void let_write(std::uint8_t offset, Width width, std::uint32_t mask) noexcept;
  // An I/O base address register at `base` for a range of `size` ports (a
  // power of two, at least 4).
  void set_io_bar(std::uint8_t offset, std::uint16_t base, std::uint16_t size) noexcept;

 private:
  std::array<std::uint8_t, pci::kConfigSize> bytes_{};
  std::array<std::uint8_t, pci::kConfigSize> writable_{};
};

namespace pci {
// The host bridge at 0:0.0.
PciConfigSpace host_bridge();
// The parallel card, its registers at `base` (8 ports) and `extended` (4;
// 0: the card has no second range).
PciConfigSpace parallel_card(std::uint16_t base, std::uint16_t extended);
}  // namespace pci

class PciBus final : public PortDevice {
 public:
  // Adds a function. Throws std::invalid_argument where one is there
  // already or the numbers are out of range.
  void add(unsigned bus, unsigned device, unsigned function, const PciConfigSpace& space);

  std::string_view name() const noexcept override { return "pci"; }
  std::uint32_t read(std::uint16_t offset, Width width) override;
  void write(std::uint16_t offset, Width width, std::uint32_t value) override;
  void reset() override { address_ = 0; }
  std::uint64_t next_change_us(std::uint64_t) const override { return kNoChange; }

 private:
  // The function the address register picks, or null.
  PciConfigSpace* selected() noexcept;

  std::uint32_t address_ = 0;
  std::map<std::uint16_t, PciConfigSpace> functions_;  // by bus << 8 | device << 3 | function
};

}  // namespace korlix::machine
