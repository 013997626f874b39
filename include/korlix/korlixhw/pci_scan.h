// Parallel ports on PCI and PCIe cards, found in configuration space. A
// card's ports are in no BIOS table: this is how the driver learns of them.
// A home reads the space its own way: through configuration mechanism #1
// (0xCF8/0xCFC) with its port accesses (the emulated PC), or through its
// kernel's call where the kernel serialises configuration cycles itself (the
// Windows HAL's). Freestanding, for the kernel as much as for the emulated
// PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <korlix/korlixhw/hardware.h>

namespace korlix::korlixhw {

// Configuration space as a home reads it. Its functions are inline (see
// hardware.h); by default there is no bus. Not pure: the core, which makes
// one, has no run time to call for a pure function.
class PciConfigSpace {
 public:
  // Whether the machine has a PCI bus at all.
  virtual bool present(Status& status) noexcept {
    status = kSuccess;
    return false;
  }
  // The dword at `reg` (a multiple of 4) of a function: all ones where no
  // function answers. A failure ends the scan.
  virtual Status read(unsigned bus, unsigned device, unsigned function, std::uint8_t reg,
                      std::uint32_t& value) noexcept {
    (void)bus;
    (void)device;
    (void)function;
    (void)reg;
    value = 0xFFFFFFFFu;
    return kSuccess;
  }

 protected:
  constexpr PciConfigSpace() noexcept = default;
  PciConfigSpace(const PciConfigSpace&) = default;
  PciConfigSpace& operator=(const PciConfigSpace&) = default;
  ~PciConfigSpace() = default;
};

// Fills `into` with the parallel functions whose I/O decoding is on (their
// ranges from BAR0 and BAR1, where they sit and what they are), in bus
// order: bus 0 first, then each bus a bridge leads to, up to the highest
// any bridge names. Returns how many; `status` is kSuccess unless a read
// failed, which ends the scan with what it found so far. No PCI bus finds
// nothing.
std::size_t find_pci_parallel_cards(PciConfigSpace& space, std::span<ParallelPortFound> into, Status& status) noexcept;
// The same through mechanism #1 with the home's own port accesses; no PCI
// bus where 0xCF8 does not keep an address.
std::size_t find_pci_parallel_cards(Hardware& hardware, std::span<ParallelPortFound> into, Status& status) noexcept;

// Appends to the `count` ports of `into` each card's port that is not among
// them yet, while room lasts; the new count. A port listed already gets
// the card's extended range where it had none. A home tells the ports its
// firmware lists first, then the cards.
std::size_t add_card_ports(std::span<ParallelPortFound> into, std::size_t count,
                           std::span<const ParallelPortFound> cards) noexcept;

}  // namespace korlix::korlixhw
