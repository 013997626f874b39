#include <korlix/machine/devices/pci_bus.h>

#include <array>
#include <stdexcept>
#include <string>

#include <korlix/base/width_mask.h>

namespace korlix::machine {
namespace {

unsigned bytes_of(Width width) noexcept { return static_cast<unsigned>(width); }

// What a read nobody answers gives, as wide as the access.
std::uint32_t nobody(Width width) noexcept { return base::all_ones(bytes_of(width)); }

// Puts `value`'s bytes into `bytes` from `offset` up, as far as the space goes.
void store(std::array<std::uint8_t, pci::kConfigSize>& bytes, std::uint8_t offset, Width width,
           std::uint32_t value) noexcept {
  for (unsigned i = 0; i < bytes_of(width) && offset + i < pci::kConfigSize; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace

// An access runs from its offset up, byte by byte, as the bus lanes carry
// it; past the end of the space it reads ones and writes nothing.
std::uint32_t PciConfigSpace::read(std::uint8_t offset, Width width) const noexcept {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < bytes_of(width); ++i) {
    const unsigned at = offset + i;
    const std::uint32_t byte = at < pci::kConfigSize ? bytes_[at] : 0xFFu;
    value |= byte << (8 * i);
  }
  return value;
}

void PciConfigSpace::write(std::uint8_t offset, Width width, std::uint32_t value) noexcept {
  for (unsigned i = 0; i < bytes_of(width) && offset + i < pci::kConfigSize; ++i) {
    const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
    std::uint8_t& kept = bytes_[offset + i];
    const std::uint8_t mask = writable_[offset + i];
    kept = static_cast<std::uint8_t>((kept & ~mask) | (byte & mask));
  }
}

void PciConfigSpace::set(std::uint8_t offset, Width width, std::uint32_t value) noexcept {
  store(bytes_, offset, width, value);
}

void PciConfigSpace::let_write(std::uint8_t offset, Width width, std::uint32_t mask) noexcept {
  store(writable_, offset, width, mask);
}

void PciConfigSpace::set_io_bar(std::uint8_t offset, std::uint16_t base, std::uint16_t size) noexcept {
  const std::uint32_t address_bits = ~(std::uint32_t{size} - 1u);
  set(offset, Width::dword, (std::uint32_t{base} & address_bits) | pci::kBarIo);
  let_write(offset, Width::dword, address_bits);
}

namespace pci {

namespace {

void set_identity(PciConfigSpace& space, std::uint16_t vendor, std::uint16_t device, std::uint8_t class_code,
                  std::uint8_t subclass, std::uint8_t prog_if) {
  space.set(kVendorId, Width::word, vendor);
  space.set(kDeviceId, Width::word, device);
  space.set(kClass, Width::byte, class_code);
  space.set(kSubclass, Width::byte, subclass);
  space.set(kProgIf, Width::byte, prog_if);
  space.let_write(kCommand, Width::word, 0x0547);  // I/O, memory, bus master, parity, SERR, no INTx
}

}  // namespace

PciConfigSpace host_bridge() {
  PciConfigSpace space;
  set_identity(space, 0x8086, 0x1237, 0x06, 0x00, 0x00);  // a host bridge of the i440FX kind
  space.set(kCommand, Width::word, 0x0006);  // memory and bus master
  return space;
}

PciConfigSpace parallel_card(std::uint16_t base, std::uint16_t extended) {
  PciConfigSpace space;
  set_identity(space, kParallelCardVendor, kParallelCardDevice, 0x07, 0x01, 0x03);
  space.set(kSubsystemVendorId, Width::word, kParallelCardVendor);
  space.set(kSubsystemId, Width::word, 0x3050);
  space.set(kCommand, Width::word, kCommandIoSpace);  // the firmware turned its I/O ranges on
  space.set_io_bar(kBar0, base, kParallelCardBar0Size);
  if (extended != 0) space.set_io_bar(kBar1, extended, kParallelCardBar1Size);
  return space;
}

}  // namespace pci

void PciBus::add(unsigned bus, unsigned device, unsigned function, const PciConfigSpace& space) {
  const std::string where = std::to_string(bus) + ":" + std::to_string(device) + "." + std::to_string(function);
  if (bus >= pci::kBuses || device >= pci::kDevicesPerBus || function >= pci::kFunctionsPerDevice) {
    throw std::invalid_argument("no PCI function " + where);
  }
  const auto key = static_cast<std::uint16_t>(bus << 8 | device << 3 | function);
  if (!functions_.emplace(key, space).second) throw std::invalid_argument("PCI " + where + " is taken");
}

PciConfigSpace* PciBus::selected() noexcept {
  if ((address_ & pci::kEnable) == 0) return nullptr;
  const auto it = functions_.find(static_cast<std::uint16_t>(address_ >> 8 & 0xFFFFu));
  return it == functions_.end() ? nullptr : &it->second;
}

// The address register answers only a 32-bit access at 0xCF8: a narrower
// one there (0xCF9 is a chipset's reset register) is not the bus's.
std::uint32_t PciBus::read(std::uint16_t offset, Width width) {
  if (offset < 4) return offset == 0 && width == Width::dword ? address_ : nobody(width);
  PciConfigSpace* space = selected();
  if (space == nullptr) return nobody(width);
  return space->read(static_cast<std::uint8_t>((address_ & 0xFCu) + (offset - 4u)), width);
}

void PciBus::write(std::uint16_t offset, Width width, std::uint32_t value) {
  if (offset < 4) {
    if (offset == 0 && width == Width::dword) address_ = value & pci::kAddressBits;
    return;
  }
  if (PciConfigSpace* space = selected()) {
    space->write(static_cast<std::uint8_t>((address_ & 0xFCu) + (offset - 4u)), width, value);
  }
}

}  // namespace korlix::machine
