// Parallel ports on PCI and PCIe cards, found through configuration
// mechanism #1 (0xCF8/0xCFC) with the home's own port accesses. A card's
// ports are in no BIOS table: this is how a driver learns of them where the
// home has no bus driver to ask. Freestanding, for the kernel as much as
// for the emulated PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <korlix/korlixhw/hardware.h>

namespace korlix::korlixhw {

// Where a function sits, and what it is.
struct PciFunction {
  std::uint8_t bus = 0;
  std::uint8_t device = 0;
  std::uint8_t function = 0;
  std::uint16_t vendor = 0;
  std::uint16_t device_id = 0;
};

// A parallel function (class 07h, subclass 01h) with its I/O ranges: BAR0
// its standard registers, BAR1 its extended ones (ECR at +2), or none.
struct PciParallelCard {
  ParallelPortFound port;
  PciFunction at;
};

// Fills `into` with the parallel functions whose I/O decoding is on, in bus
// order: bus 0 first, then each bus a bridge leads to, up to the highest
// any bridge names. Returns how many; `status` is kSuccess unless a port
// access failed, which ends the scan with what it found so far. No PCI bus
// (0xCF8 does not keep an address) finds nothing.
std::size_t find_pci_parallel_cards(Hardware& hardware, std::span<PciParallelCard> into, Status& status) noexcept;

// Appends to the `count` ports of `into` each card's port that is not among
// them yet, while room lasts; the new count. A port listed already gets
// the card's extended range where it had none. A home tells the ports its
// firmware lists first, then the cards.
std::size_t add_card_ports(std::span<ParallelPortFound> into, std::size_t count,
                           std::span<const PciParallelCard> cards) noexcept;

}  // namespace korlix::korlixhw
