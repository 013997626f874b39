// The register shadow of the selected parallel port: the last byte read from
// or written to each of its three registers.
#pragma once

#include <Port_32.h>

namespace Port_32::ports {

// Stores `value` in shadow[port - base] when port is base, base+1 or base+2.
// The bound is taken in 32 bits, so a base near 65535 does not wrap round to
// port 0.
inline void apply_shadow(Word base, Byte (&shadow)[3], Word port, Byte value) noexcept {
  const std::uint32_t b = base;
  const std::uint32_t p = port;
  if (b <= p && p <= b + 2) shadow[p - b] = value;
}

}  // namespace Port_32::ports
