#include "port_trap.h"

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

}  // namespace

bool emulate_port_instruction(CpuRegisters& regs) noexcept {
  Backend* backend = installed();
  if (backend == nullptr) return false;
  const auto* code = reinterpret_cast<const std::uint8_t*>(*regs.ip);  // NOLINT(performance-no-int-to-ptr)
  const auto decoded = decode_port_instruction(code, kMaxLength);
  if (!decoded) return false;

  TrappedPortInstruction t{decoded->kind, decoded->width,
                           decoded->immediate_port ? std::uint16_t{decoded->immediate}
                                                   : static_cast<std::uint16_t>(*regs.dx & 0xFFFFu),
                           0, nullptr, 1, regs.direction_flag};
  using Kind = TrappedPortInstruction::Kind;
  switch (t.kind) {
    case Kind::in: break;
    case Kind::out: t.value = low_bits(*regs.ax, t.width); break;
    case Kind::ins: t.buffer = reinterpret_cast<void*>(*regs.di); break;  // NOLINT(performance-no-int-to-ptr)
    case Kind::outs: t.buffer = reinterpret_cast<void*>(*regs.si); break;  // NOLINT(performance-no-int-to-ptr)
  }
  if (decoded->rep) t.count = *regs.cx;
  if (!backend->perform_trapped(t)) return false;

  const std::uintptr_t moved = static_cast<std::uintptr_t>(t.count) * t.width;
  switch (t.kind) {
    case Kind::in: *regs.ax = merge_accumulator(*regs.ax, t.width, t.value); break;
    case Kind::out: break;
    case Kind::ins: *regs.di = t.descending ? *regs.di - moved : *regs.di + moved; break;
    case Kind::outs: *regs.si = t.descending ? *regs.si - moved : *regs.si + moved; break;
  }
  if (decoded->rep) *regs.cx = 0;
  *regs.ip += decoded->length;
  return true;
}

}  // namespace korlix::platform::port
