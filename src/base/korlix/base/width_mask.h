// The bits a port access of a given width carries: an 8-, 16- or 32-bit IN
// or OUT moves only the low 1, 2 or 4 bytes of a register. Freestanding, for
// the driver's core as much as for the emulated bus and the trap.
#pragma once

#include <cstdint>

namespace korlix::base {

// All ones in the low `bytes` bytes (1, 2 or 4; 4 and over: every bit).
// A switch of constants, which the compiler makes a look-up: the emulated
// bus masks every access.
constexpr std::uint32_t all_ones(unsigned bytes) noexcept {
  switch (bytes) {
    case 0: return 0;
    case 1: return 0xFFu;
    case 2: return 0xFFFFu;
    case 3: return 0xFFFFFFu;
    default: return 0xFFFFFFFFu;
  }
}

// `value` cut to an access of `bytes` bytes.
constexpr std::uint32_t low_bytes(std::uint64_t value, unsigned bytes) noexcept {
  return static_cast<std::uint32_t>(value) & all_ones(bytes);
}

}  // namespace korlix::base
