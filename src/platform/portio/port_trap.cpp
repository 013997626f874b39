#include "instruction_emulation.h"

#include <cstdint>
#include <optional>

#include <korlix/base/width_mask.h>
#include <korlix/platform/backend.h>
#include <korlix/platform/port_trap.h>

#include "port_instruction_decoder.h"

namespace korlix::platform::port {
namespace {

using Kind = TrappedPortInstruction::Kind;

// Longest instruction the decoder recognises: four prefixes, opcode, imm8.
constexpr std::size_t kMaxLength = 6;

// The thread's RefusedInstructionsFail: plain values, read in the trap
// without locking or allocating (the holder's thread wrote them first, so
// the thread's storage is there).
struct SkipRefused {
  bool armed = false;
  bool refused = false;
};
thread_local SkipRefused t_skip;

// IN writes AL, AX or EAX; the rest of the accumulator is kept, except that
// a 32-bit write clears the upper half of RAX as on the processor.
std::uintptr_t merge_accumulator(std::uintptr_t ax, unsigned width, std::uint32_t value) {
  if (width == 4) return value;
  const std::uintptr_t mask = base::all_ones(width);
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
  switch (t.kind) {
    case Kind::in: break;
    case Kind::out: t.value = base::low_bytes(*regs.ax, t.width); break;
    case Kind::ins: t.buffer = reinterpret_cast<void*>(*regs.di); break;  // NOLINT(performance-no-int-to-ptr)
    case Kind::outs: t.buffer = reinterpret_cast<void*>(*regs.si); break;  // NOLINT(performance-no-int-to-ptr)
  }
  if (decoded->rep) t.count = *regs.cx;
  return Trapped{*decoded, t};
}

// Moves a string instruction's pointer past `elements` elements, in the
// direction flag's sense.
void advance_pointer(CpuRegisters& regs, const TrappedPortInstruction& t, std::size_t elements) noexcept {
  const std::uintptr_t moved = static_cast<std::uintptr_t>(elements) * t.width;
  std::uintptr_t* pointer = t.kind == TrappedPortInstruction::Kind::ins ? regs.di : regs.si;
  *pointer = t.descending ? *pointer - moved : *pointer + moved;
}

// Leaves the registers as the processor leaves them after the instruction.
void retire(CpuRegisters& regs, const Trapped& done) noexcept {
  const TrappedPortInstruction& t = done.instruction;
  switch (t.kind) {
    case Kind::in: *regs.ax = merge_accumulator(*regs.ax, t.width, t.value); break;
    case Kind::out: break;
    case Kind::ins:
    case Kind::outs: advance_pointer(regs, t, t.count); break;
  }
  if (done.decoded.rep) *regs.cx = 0;
  *regs.ip += done.decoded.length;
}

// A REP string instruction the backend carried out in part before it
// failed: the count and the pointer show how far it got, and the
// instruction pointer stays on it, so that the fault is reported there and a
// handler that resumes it does not move those elements again.
void retire_partly(CpuRegisters& regs, const Trapped& partly) noexcept {
  const TrappedPortInstruction& t = partly.instruction;
  if (!partly.decoded.rep || t.done == 0 || t.done >= t.count) return;
  advance_pointer(regs, t, t.done);
  *regs.cx -= t.done;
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
  if ((t.kind != Kind::ins && t.kind != Kind::outs) || t.count == 0) return true;
  std::uintptr_t lowest = 0;
  std::size_t bytes = 0;
  return string_span(t, lowest, bytes) && buffer_accessible(lowest, bytes, t.kind == Kind::ins);
}

bool emulate_port_instruction(CpuRegisters& regs) noexcept {
  Backend* backend = installed();
  if (backend == nullptr) return false;
  auto trapped = decode_at(regs);
  if (!trapped || !buffer_usable(trapped->instruction)) return false;
  if (!backend->perform_trapped(trapped->instruction)) {
    if (t_skip.armed) {
      // Skipped whole: the caller fails the call, so what the registers
      // and the buffer hold afterwards is never taken for data.
      t_skip.refused = true;
      trapped->instruction.value = 0xFFFFFFFFu;
      retire(regs, *trapped);
      return true;
    }
    retire_partly(regs, *trapped);
    return false;
  }
  retire(regs, *trapped);
  return true;
}

RefusedInstructionsFail::RefusedInstructionsFail() noexcept
    : outer_armed_(t_skip.armed), outer_refused_(t_skip.refused) {
  t_skip.armed = true;
  t_skip.refused = false;
}

RefusedInstructionsFail::~RefusedInstructionsFail() {
  t_skip.armed = outer_armed_;
  t_skip.refused = outer_refused_ || t_skip.refused;
}

bool RefusedInstructionsFail::refused() const noexcept { return t_skip.refused; }

}  // namespace korlix::platform::port
