// The processor's port instructions, inline: the kernel runs them with the
// I/O privilege that user programs lack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korlix::korlixhw::kernel {

inline std::uint8_t in8(std::uint16_t port) noexcept {
  std::uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}
inline std::uint16_t in16(std::uint16_t port) noexcept {
  std::uint16_t value;
  asm volatile("inw %w1, %w0" : "=a"(value) : "Nd"(port));
  return value;
}
inline std::uint32_t in32(std::uint16_t port) noexcept {
  std::uint32_t value;
  asm volatile("inl %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}
inline void out8(std::uint16_t port, std::uint8_t value) noexcept { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }
inline void out16(std::uint16_t port, std::uint16_t value) noexcept {
  asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port));
}
inline void out32(std::uint16_t port, std::uint32_t value) noexcept { asm volatile("outl %0, %w1" : : "a"(value), "Nd"(port)); }

// REP INSB / INSW and REP OUTSB / OUTSW: `count` elements (bytes or
// little-endian words, at any alignment) through one port.
// The direction flag is clear in kernel code, as the calling convention
// keeps it.
inline void in_string8(std::uint16_t port, std::uint8_t* data, std::size_t count) noexcept {
  asm volatile("rep insb" : "+D"(data), "+c"(count) : "d"(port) : "memory");
}
inline void in_string16(std::uint16_t port, std::uint8_t* data, std::size_t count) noexcept {
  asm volatile("rep insw" : "+D"(data), "+c"(count) : "d"(port) : "memory");
}
inline void out_string8(std::uint16_t port, const std::uint8_t* data, std::size_t count) noexcept {
  asm volatile("rep outsb" : "+S"(data), "+c"(count) : "d"(port) : "memory");
}
inline void out_string16(std::uint16_t port, const std::uint8_t* data, std::size_t count) noexcept {
  asm volatile("rep outsw" : "+S"(data), "+c"(count) : "d"(port) : "memory");
}

}  // namespace korlix::korlixhw::kernel
