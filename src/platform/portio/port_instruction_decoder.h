// Recognises the port instructions at a faulting instruction pointer: IN and
// OUT with an immediate or DX port, INS and OUTS, with the operand-size
// prefix (16-bit forms), a REP prefix, harmless segment prefixes and, in
// 64-bit code, a REX prefix before the opcode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <korlix/platform/backend.h>

namespace korlix::platform::port {

struct DecodedPortInstruction {
  TrappedPortInstruction::Kind kind;
  unsigned width;        // 1, 2 or 4
  bool rep;
  bool immediate_port;   // the port is `immediate`, not DX
  std::uint8_t immediate;
  unsigned length;       // bytes of the whole instruction
};

// Reads at most `available` bytes from `code`, and no byte past the end of
// the instruction it recognises (or past the first byte that is not one).
std::optional<DecodedPortInstruction> decode_port_instruction(const std::uint8_t* code, std::size_t available) noexcept;

}  // namespace korlix::platform::port
