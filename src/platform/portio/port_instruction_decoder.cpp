#include "port_instruction_decoder.h"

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
  const unsigned wide = operand_size && !rex_w ? 2u : 4u;
  DecodedPortInstruction d{Kind::in, 1, false, false, 0, 0};
  switch (opcode) {
    case 0xE4: d = {Kind::in, 1, false, true, 0, 0}; break;
    case 0xE5: d = {Kind::in, wide, false, true, 0, 0}; break;
    case 0xE6: d = {Kind::out, 1, false, true, 0, 0}; break;
    case 0xE7: d = {Kind::out, wide, false, true, 0, 0}; break;
    case 0xEC: d = {Kind::in, 1, false, false, 0, 0}; break;
    case 0xED: d = {Kind::in, wide, false, false, 0, 0}; break;
    case 0xEE: d = {Kind::out, 1, false, false, 0, 0}; break;
    case 0xEF: d = {Kind::out, wide, false, false, 0, 0}; break;
    case 0x6C: d = {Kind::ins, 1, rep, false, 0, 0}; break;
    case 0x6D: d = {Kind::ins, wide, rep, false, 0, 0}; break;
    case 0x6E: d = {Kind::outs, 1, rep, false, 0, 0}; break;
    case 0x6F: d = {Kind::outs, wide, rep, false, 0, 0}; break;
    default: return std::nullopt;
  }
  if (d.immediate_port) {
    if (i >= available) return std::nullopt;
    d.immediate = code[i++];
  }
  d.length = static_cast<unsigned>(i);
  return d;
}

}  // namespace korlix::platform::port
