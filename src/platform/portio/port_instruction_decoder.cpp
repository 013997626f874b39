#include "port_instruction_decoder.h"

#include <algorithm>
#include <array>

namespace korlix::platform::port {
namespace {

using Kind = TrappedPortInstruction::Kind;

constexpr std::uint8_t kOperandSize = 0x66;
constexpr std::uint8_t kRep = 0xF3;
constexpr std::uint8_t kRepne = 0xF2;  // acts as REP on INS and OUTS
constexpr unsigned kMaxPrefixes = 4;

// ES, CS, SS, DS overrides: no effect on a flat address space. FS and GS are
// not, and the address-size prefix would change the registers walked; an
// instruction with those is left alone.
bool harmless_segment(std::uint8_t b) { return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E; }

// The port instructions: what each opcode does, whether it moves the
// operand size (otherwise a byte), and whether its port is an immediate
// byte rather than DX.
struct Opcode {
  std::uint8_t code;
  Kind kind;
  bool wide;
  bool immediate_port;
};
constexpr std::array kOpcodes{
    Opcode{0xE4, Kind::in, false, true},    Opcode{0xE5, Kind::in, true, true},
    Opcode{0xE6, Kind::out, false, true},   Opcode{0xE7, Kind::out, true, true},
    Opcode{0xEC, Kind::in, false, false},   Opcode{0xED, Kind::in, true, false},
    Opcode{0xEE, Kind::out, false, false},  Opcode{0xEF, Kind::out, true, false},
    Opcode{0x6C, Kind::ins, false, false},  Opcode{0x6D, Kind::ins, true, false},
    Opcode{0x6E, Kind::outs, false, false}, Opcode{0x6F, Kind::outs, true, false},
};

}  // namespace

std::optional<DecodedPortInstruction> decode_port_instruction(const std::uint8_t* code, std::size_t available) noexcept {
  bool operand_size = false;
  bool rep = false;
  std::size_t i = 0;
  for (; i < available && i < kMaxPrefixes; ++i) {
    const std::uint8_t b = code[i];
    if (b == kOperandSize) {
      operand_size = true;
    } else if (b == kRep || b == kRepne) {
      rep = true;
    } else if (!harmless_segment(b)) {
      break;
    }
  }
  if (i >= available) return std::nullopt;
  // In 64-bit code a REX prefix may stand right before the opcode (compilers
  // emit 48 ED, say). The port instructions have no 64-bit form: REX.W gives
  // the 32-bit one, overriding 0x66 as it does elsewhere, and its other bits
  // name no register here. In 32-bit code these bytes are INC and DEC.
  bool rex_w = false;
#if defined(__x86_64__) || defined(_M_X64)
  if ((code[i] & 0xF0) == 0x40) {
    rex_w = (code[i] & 0x08) != 0;
    if (++i >= available) return std::nullopt;
  }
#endif
  const std::uint8_t opcode = code[i++];
  const unsigned operand_width = operand_size && !rex_w ? 2u : 4u;
  const auto op = std::find_if(kOpcodes.begin(), kOpcodes.end(), [&](const Opcode& o) { return o.code == opcode; });
  if (op == kOpcodes.end()) return std::nullopt;
  const bool string = op->kind == Kind::ins || op->kind == Kind::outs;
  DecodedPortInstruction d{op->kind, op->wide ? operand_width : 1u, string && rep, op->immediate_port, 0, 0};
  if (d.immediate_port) {
    if (i >= available) return std::nullopt;
    d.immediate = code[i++];
  }
  d.length = static_cast<unsigned>(i);
  return d;
}

}  // namespace korlix::platform::port
