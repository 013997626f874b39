// The processor's own port instructions, executed in the caller's process:
// IN and OUT of 8, 16 and 32 bits, and the repeated string forms that move a
// run through one port straight from or into the caller's buffer.
//
// On Windows they run where the process has I/O privilege; elsewhere they
// fault, and the platform decides what that means (the emulated platform
// performs them on its port bus; the Windows backend has the KORLIXHW driver
// perform them while the process has it open).
#pragma once

#include <cstdint>

namespace korlix::platform::port {

std::uint8_t in8(std::uint16_t port) noexcept;
std::uint16_t in16(std::uint16_t port) noexcept;
std::uint32_t in32(std::uint16_t port) noexcept;
void out8(std::uint16_t port, std::uint8_t value) noexcept;
void out16(std::uint16_t port, std::uint16_t value) noexcept;
void out32(std::uint16_t port, std::uint32_t value) noexcept;

// The string forms clear the direction flag first, so the buffer is walked
// upwards; `count` is the number of elements (bytes or 16-bit words).
void rep_insb(std::uint16_t port, void* buffer, std::uint32_t count) noexcept;
void rep_insw(std::uint16_t port, void* buffer, std::uint32_t count) noexcept;
void rep_outsb(std::uint16_t port, const void* buffer, std::uint32_t count) noexcept;
void rep_outsw(std::uint16_t port, const void* buffer, std::uint32_t count) noexcept;

}  // namespace korlix::platform::port
