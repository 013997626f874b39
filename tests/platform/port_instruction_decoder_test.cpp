#include <gtest/gtest.h>

#include <vector>

#include "port_instruction_decoder.h"

namespace korlix::platform::port {
namespace {

using Kind = TrappedPortInstruction::Kind;

struct DecodeCase {
  const char* name;
  std::vector<std::uint8_t> code;
  Kind kind;
  unsigned width;
  bool rep;
  bool immediate_port;
  std::uint8_t immediate;
  unsigned length;
};

TEST(PortInstructionDecoder, RecognisesEveryForm) {
  const DecodeCase cases[] = {
      {"in al,dx", {0xEC}, Kind::in, 1, false, false, 0, 1},
      {"in ax,dx", {0x66, 0xED}, Kind::in, 2, false, false, 0, 2},
      {"in eax,dx", {0xED}, Kind::in, 4, false, false, 0, 1},
      {"in al,imm", {0xE4, 0x80}, Kind::in, 1, false, true, 0x80, 2},
      {"in ax,imm", {0x66, 0xE5, 0x70}, Kind::in, 2, false, true, 0x70, 3},
      {"out dx,al", {0xEE}, Kind::out, 1, false, false, 0, 1},
      {"out dx,ax", {0x66, 0xEF}, Kind::out, 2, false, false, 0, 2},
      {"out dx,eax", {0xEF}, Kind::out, 4, false, false, 0, 1},
      {"out imm,al", {0xE6, 0x80}, Kind::out, 1, false, true, 0x80, 2},
      {"out imm,eax", {0xE7, 0x42}, Kind::out, 4, false, true, 0x42, 2},
      {"insb", {0x6C}, Kind::ins, 1, false, false, 0, 1},
      {"rep insb", {0xF3, 0x6C}, Kind::ins, 1, true, false, 0, 2},
      {"rep insw", {0xF3, 0x66, 0x6D}, Kind::ins, 2, true, false, 0, 3},
      {"rep insw swapped prefixes", {0x66, 0xF3, 0x6D}, Kind::ins, 2, true, false, 0, 3},
      {"rep insd", {0xF3, 0x6D}, Kind::ins, 4, true, false, 0, 2},
      {"rep outsb", {0xF3, 0x6E}, Kind::outs, 1, true, false, 0, 2},
      {"repne outsb", {0xF2, 0x6E}, Kind::outs, 1, true, false, 0, 2},
      {"rep outsw ds:", {0x3E, 0xF3, 0x66, 0x6F}, Kind::outs, 2, true, false, 0, 4},
      {"outsd", {0x6F}, Kind::outs, 4, false, false, 0, 1},
#if defined(__x86_64__) || defined(_M_X64)
      {"rex.w in eax,dx", {0x48, 0xED}, Kind::in, 4, false, false, 0, 2},
      {"rex in al,imm", {0x40, 0xE4, 0x61}, Kind::in, 1, false, true, 0x61, 3},
      {"66 rex.w out dx,eax", {0x66, 0x48, 0xEF}, Kind::out, 4, false, false, 0, 3},
      {"66 rex out dx,ax", {0x66, 0x41, 0xEF}, Kind::out, 2, false, false, 0, 3},
      {"rep rex.w insd", {0xF3, 0x48, 0x6D}, Kind::ins, 4, true, false, 0, 3},
#endif
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = decode_port_instruction(c.code.data(), c.code.size());
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->kind, c.kind);
    EXPECT_EQ(d->width, c.width);
    EXPECT_EQ(d->rep, c.rep);
    EXPECT_EQ(d->immediate_port, c.immediate_port);
    EXPECT_EQ(d->immediate, c.immediate);
    EXPECT_EQ(d->length, c.length);
  }
}

TEST(PortInstructionDecoder, LeavesEverythingElseAlone) {
  const std::vector<std::vector<std::uint8_t>> others = {
      {},                              // nothing to read
      {0x90},                          // nop
      {0xC6, 0x00, 0x00},              // mov byte [rax], 0: a real crash
      {0x0F, 0x0B},                    // ud2
      {0x66},                          // a prefix and nothing after it
      {0xE4},                          // immediate missing
      {0x64, 0xEC},                    // FS override: not a flat access
      {0x67, 0x6C},                    // address-size prefix changes the registers walked
#if defined(__x86_64__) || defined(_M_X64)
      {0x48},                          // a REX prefix and nothing after it
      {0x48, 0x66, 0xED},              // REX not right before the opcode
      {0x48, 0x90},                    // REX before something else
#else
      {0x48, 0xED},                    // DEC EAX here: the IN after it is an instruction of its own
#endif
      {0x66, 0x66, 0x66, 0x66, 0x66, 0xEC},  // more prefixes than a compiler writes
      {0xF3, 0xA4},                    // rep movsb
  };
  for (const auto& code : others) {
    EXPECT_FALSE(decode_port_instruction(code.data(), code.size()).has_value());
  }
}

}  // namespace
}  // namespace korlix::platform::port
