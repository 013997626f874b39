// The port trap's instruction decoder: whatever bytes stand at a faulting
// instruction pointer, and however few of them are readable (the fault may
// come right before the end of a mapping). Every prefix of the input, from
// none to all of it, is decoded from a heap block exactly that long, so
// AddressSanitizer sees any read past the bytes the decoder was given.
//
// A decoded instruction must be what the bytes say on x86: 1 to `available`
// bytes (and no more than the processor's 15), legacy prefixes (and in
// 64-bit code one REX right before the opcode) then an IN, OUT, INS or OUTS
// opcode and, for the immediate forms, the port byte; its width follows from
// the opcode, 0x66 and REX.W; REP only on the string forms. And the result
// depends on those bytes alone: fewer available gives nothing, more gives
// the same instruction, and decoding again gives the same again.
//
// Input: the bytes at the instruction pointer; the first 16 count (the
// longest x86 instruction is 15, so one more shows that the decoder stops).
// The decoder knows one mode, the one it is built for: a 64-bit build
// exercises the REX rules, and built for i686 the same checks hold 0x40-0x4F
// to INC and DEC.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "port_instruction_decoder.h"

namespace {

using korlix::platform::TrappedPortInstruction;
using korlix::platform::port::decode_port_instruction;
using korlix::platform::port::DecodedPortInstruction;
using Kind = TrappedPortInstruction::Kind;

constexpr std::size_t kMaxBytes = 16;
constexpr unsigned kMaxInstructionLength = 15;

#if defined(__x86_64__) || defined(_M_X64)
constexpr bool kRexExists = true;
#else
constexpr bool kRexExists = false;
#endif

bool same(const std::optional<DecodedPortInstruction>& a, const std::optional<DecodedPortInstruction>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->kind == b->kind && a->width == b->width && a->rep == b->rep && a->immediate_port == b->immediate_port &&
         a->immediate == b->immediate && a->length == b->length;
}

std::optional<DecodedPortInstruction> decode_exactly(const std::uint8_t* data, std::size_t available) {
  // new[0] still gives a block of its own, which ASan knows has no bytes.
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[available]);
  if (available != 0) std::memcpy(block.get(), data, available);
  const auto first = decode_port_instruction(block.get(), available);
  if (!same(first, decode_port_instruction(block.get(), available))) __builtin_trap();  // not deterministic
  return first;
}

bool legacy_prefix(std::uint8_t b) {
  switch (b) {
    case 0x66:                                   // operand size
    case 0xF2: case 0xF3:                        // REPNE, REP
    case 0x26: case 0x2E: case 0x36: case 0x3E:  // ES, CS, SS, DS
      return true;
    default:
      return false;
  }
}

// Whether `d` is what the bytes it covers encode.
bool matches_bytes(const DecodedPortInstruction& d, const std::uint8_t* code, std::size_t available) {
  if (d.length < 1 || d.length > available || d.length > kMaxInstructionLength) return false;
  if (d.width != 1 && d.width != 2 && d.width != 4) return false;
  const unsigned opcode_at = d.length - 1 - (d.immediate_port ? 1u : 0u);
  if (d.immediate_port && d.length < 2) return false;
  const std::uint8_t opcode = code[opcode_at];

  bool operand_size = false;
  bool rep_prefix = false;
  bool rex_w = false;
  for (unsigned i = 0; i < opcode_at; ++i) {
    const std::uint8_t b = code[i];
    if (kRexExists && i + 1 == opcode_at && (b & 0xF0) == 0x40) {
      rex_w = (b & 0x08) != 0;
    } else if (!legacy_prefix(b)) {
      return false;
    }
    operand_size = operand_size || b == 0x66;
    rep_prefix = rep_prefix || b == 0xF2 || b == 0xF3;
  }

  Kind kind;
  bool immediate_form = false;
  switch (opcode & 0xFE) {
    case 0xE4: kind = Kind::in; immediate_form = true; break;
    case 0xE6: kind = Kind::out; immediate_form = true; break;
    case 0xEC: kind = Kind::in; break;
    case 0xEE: kind = Kind::out; break;
    case 0x6C: kind = Kind::ins; break;
    case 0x6E: kind = Kind::outs; break;
    default: return false;
  }
  const unsigned width = (opcode & 1u) == 0 ? 1u : (operand_size && !rex_w ? 2u : 4u);
  const bool string = kind == Kind::ins || kind == Kind::outs;
  return d.kind == kind && d.immediate_port == immediate_form && d.width == width &&
         d.rep == (string && rep_prefix) && (!immediate_form || d.immediate == code[opcode_at + 1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t n = size < kMaxBytes ? size : kMaxBytes;
  std::optional<DecodedPortInstruction> decoded[kMaxBytes + 1];
  for (std::size_t available = 0; available <= n; ++available) {
    decoded[available] = decode_exactly(data, available);
    if (decoded[available] && !matches_bytes(*decoded[available], data, available)) __builtin_trap();
  }
  // An instruction is decoded from its own bytes: with fewer there is none,
  // with more the same.
  for (std::size_t available = 0; available <= n; ++available) {
    if (!decoded[available]) continue;
    const unsigned length = decoded[available]->length;
    for (std::size_t k = 0; k <= n; ++k) {
      if (k < length ? decoded[k].has_value() : !same(decoded[k], decoded[available])) __builtin_trap();
    }
  }
  return 0;
}
