// The port addresses of the selected parallel port's three registers.
#pragma once

#include <cstdint>
#include <optional>

#include <Port_32.h>

namespace Port_32::parallel {

// Register `reg` (0 data, 1 status, 2 control) of the port at `base`, or
// nothing where the port has no such register. Base 0 is no port at all (the
// BIOS listed none), and a register past 65535 would wrap round to ports 0
// to 2: either way the address is the DMA controller's, and nothing is read
// or written there in a printer's name.
inline std::optional<Word> register_port(Word base, Byte reg) noexcept {
  const std::uint32_t port = std::uint32_t{base} + reg;
  if (base == 0 || port > 0xFFFFu) return std::nullopt;
  return static_cast<Word>(port);
}

}  // namespace Port_32::parallel
