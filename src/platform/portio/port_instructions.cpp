/*
 * Wraps each x86 port instruction in inline assembly so callers can read and write I/O ports
 * directly. The single forms move 8, 16 or 32 bits between a port and the accumulator. The REP
 * string forms move a counted run of bytes or words between a port and a buffer. Each wrapper
 * stands alone, and the string forms clear the direction flag first, so the buffer is always
 * walked upward from its start.
 */
#include <korlix/platform/port_instructions.h>

#include <cstddef>

#if !defined(__i386__) && !defined(__x86_64__)
#error "the port instructions exist on x86 processors only"
#endif

namespace korlix::platform::port {

// Each function is one instruction and nothing the compiler may move across:
// the port access is a side effect it cannot see.

std::uint8_t in8(std::uint16_t port) noexcept {
  std::uint8_t value;
  // "Nd" lets the compiler encode a port below 256 as an immediate and otherwise load it into DX;
  // %w1 names that operand in its 16-bit form.
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

std::uint16_t in16(std::uint16_t port) noexcept {
  std::uint16_t value;
  asm volatile("inw %w1, %w0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

std::uint32_t in32(std::uint16_t port) noexcept {
  std::uint32_t value;
  // %k0 selects the 32-bit name of the accumulator, EAX, even in a 64-bit build.
  asm volatile("inl %w1, %k0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

void out8(std::uint16_t port, std::uint8_t value) noexcept {
  asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

void out16(std::uint16_t port, std::uint16_t value) noexcept {
  asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

void out32(std::uint16_t port, std::uint32_t value) noexcept {
  asm volatile("outl %k0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

// The count register is pointer-wide, so a zero-extended count fills it.
void rep_insb(std::uint16_t port, void* buffer, std::uint32_t count) noexcept {
  std::size_t n = count;
  // The pointer and count are in-out operands because the instruction advances EDI/RDI and counts
  // ECX/RCX down to zero; a count of zero moves nothing.
  asm volatile("cld\n\trep insb" : "+D"(buffer), "+c"(n) : "d"(port) : "memory", "cc");
}

void rep_insw(std::uint16_t port, void* buffer, std::uint32_t count) noexcept {
  std::size_t n = count;
  asm volatile("cld\n\trep insw" : "+D"(buffer), "+c"(n) : "d"(port) : "memory", "cc");
}

void rep_outsb(std::uint16_t port, const void* buffer, std::uint32_t count) noexcept {
  std::size_t n = count;
  // OUTS reads through ESI/RSI, not EDI/RDI, so the buffer is bound to "S" here.
  asm volatile("cld\n\trep outsb" : "+S"(buffer), "+c"(n) : "d"(port) : "memory", "cc");
}

void rep_outsw(std::uint16_t port, const void* buffer, std::uint32_t count) noexcept {
  std::size_t n = count;
  asm volatile("cld\n\trep outsw" : "+S"(buffer), "+c"(n) : "d"(port) : "memory", "cc");
}

}  // namespace korlix::platform::port
