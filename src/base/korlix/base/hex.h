// Numbers as the journal, the tools and the generated scripts show them:
// "0x" and upper-case digits, zero-padded to at least `digits`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace korlix::base {

inline std::string hex(std::uint64_t value, int digits = 0) {
  // Sixteen digits hold any value; more would only pad.
  digits = std::clamp(digits, 0, 16);
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

}  // namespace korlix::base
