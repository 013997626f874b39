#include "port_trap.h"

#include <cstdint>
#include <optional>

#include <korlix/platform/backend.h>

#include "port_instruction_decoder.h"

namespace korlix::platform::port {
namespace {

// Longest instruction the decoder recognises: four prefixes, opcode, imm8.
constexpr std::size_t kMaxLength = 6;

std::uint32_t low_bits(std::uintptr_t value, unsigned width) {
  return width == 4 ? static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value & ((1u << (8 * width)) - 1));
}

// IN writes AL, AX or EAX; the rest of the accumulator is kept, except that
// a 32-bit write clears the upper half of RAX as on the processor.
std::uintptr_t merge_accumulator(std::uintptr_t ax, unsigned width, std::uint32_t value) {
  if (width == 4) return value;
  const std::uintptr_t mask = (std::uintptr_t{1} << (8 * width)) - 1;
  return (ax & ~mask) | (value & mask);
}

// The instruction at *regs.ip, with the operands the registers give it.
struct Trapped {
  DecodedPortInstruction decoded;
  TrappedPortInstruction instruction;
};

std::optional<Trapped> decode_at(const CpuRegisters& regs) noexcept {
  const auto* code = reinterpret_cast<const std::uint8_t*>(*regs.ip);  // NOLINT(performance-no-int-to-ptr)
  const auto decoded = decode_port_instruction(code, kMaxLength);
  if (!decoded) return std::nullopt;

  TrappedPortInstruction t{decoded->kind, decoded->width,
                           decoded->immediate_port ? std::uint16_t{decoded->immediate}
                                                   : static_cast<std::uint16_t>(*regs.dx & 0xFFFFu),
                           0, nullptr, 1, regs.direction_flag, regs.in_signal_handler};
  using Kind = TrappedPortInstruction::Kind;
  switch (t.kind) {
    case Kind::in: break;
    case Kind::out: t.value = low_bits(*regs.ax, t.width); break;
    case Kind::ins: t.buffer = reinterpret_cast<void*>(*regs.di); break;  // NOLINT(performance-no-int-to-ptr)
    case Kind::outs: t.buffer = reinterpret_cast<void*>(*regs.si); break;  // NOLINT(performance-no-int-to-ptr)
  }
  if (decoded->rep) t.count = *regs.cx;
  return Trapped{*decoded, t};
}

// Leaves the registers as the processor leaves them after the instruction.
void retire(CpuRegisters& regs, const Trapped& done) noexcept {
  const TrappedPortInstruction& t = done.instruction;
  const std::uintptr_t moved = static_cast<std::uintptr_t>(t.count) * t.width;
  using Kind = TrappedPortInstruction::Kind;
  switch (t.kind) {
    case Kind::in: *regs.ax = merge_accumulator(*regs.ax, t.width, t.value); break;
    case Kind::out: break;
    case Kind::ins: *regs.di = t.descending ? *regs.di - moved : *regs.di + moved; break;
    case Kind::outs: *regs.si = t.descending ? *regs.si - moved : *regs.si + moved; break;
  }
  if (done.decoded.rep) *regs.cx = 0;
  *regs.ip += done.decoded.length;
}

}  // namespace

// The bytes a string form moves, from the lowest address up; false when the
// count runs past the address space (the processor would fault on the way).
bool string_span(const TrappedPortInstruction& t, std::uintptr_t& lowest, std::size_t& bytes) noexcept {
  const auto first = reinterpret_cast<std::uintptr_t>(t.buffer);
  if (t.count > SIZE_MAX / t.width) return false;
  bytes = t.count * t.width;
  const std::size_t below = bytes - t.width;
  if (t.descending ? first < below : first > UINTPTR_MAX - bytes + 1) return false;
  lowest = t.descending ? first - below : first;
  return true;
}

bool buffer_usable(const TrappedPortInstruction& t) noexcept {
  using Kind = TrappedPortInstruction::Kind;
  if ((t.kind != Kind::ins && t.kind != Kind::outs) || t.count == 0) return true;
  std::uintptr_t lowest = 0;
  std::size_t bytes = 0;
  return string_span(t, lowest, bytes) && buffer_accessible(lowest, bytes, t.kind == Kind::ins);
}

bool emulate_port_instruction(CpuRegisters& regs) noexcept {
  Backend* backend = installed();
  if (backend == nullptr) return false;
  auto trapped = decode_at(regs);
  if (!trapped || !buffer_usable(trapped->instruction) || !backend->perform_trapped(trapped->instruction)) {
    return false;
  }
  retire(regs, *trapped);
  return true;
}

}  // namespace korlix::platform::port
