// A wide port access taken apart into its byte lanes, low byte first: what
// an 8-bit device, or the bus in front of a port no device claims, sees of a
// 16- or 32-bit IN or OUT.
#pragma once

#include <cstdint>

namespace korlix::base {

// The value of `bytes` lanes, lane i read by `read_lane(i)`.
template <class ReadLane>
std::uint32_t join_lanes(unsigned bytes, ReadLane&& read_lane) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value |= std::uint32_t{static_cast<std::uint8_t>(read_lane(i))} << (8 * i);
  return value;
}

// `value` written lane by lane: `write_lane(i, byte)` for each of `bytes`.
template <class WriteLane>
void split_lanes(unsigned bytes, std::uint32_t value, WriteLane&& write_lane) {
  for (unsigned i = 0; i < bytes; ++i) write_lane(i, static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace korlix::base
