// Completing a port instruction that nobody performs, as a port nobody drives
// answers: reads give all ones, writes go nowhere, the registers move on.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "port_trap.h"

namespace korlix::platform::port {
namespace {

// Each byte differs from its neighbours, so a write of the wrong width shows. For example, in al
// leaves ...5A5A12FF. Where uintptr_t is 32 bits, the cast keeps only 0x5A5A1234.
constexpr std::uintptr_t kAccumulator = static_cast<std::uintptr_t>(0x5A5A5A5A5A5A1234u);

// A register file for one instruction. regs() hands out pointers to these fields, so
// complete_refused_port_instruction writes its results straight back here. code is declared before
// ip, so code.data() is valid when ip is initialised.
struct Machine {
  std::vector<std::uint8_t> code;
  std::uintptr_t ip, ax = kAccumulator, dx = 0x378, cx = 0, si = 0, di = 0;
  // descending stands for the direction flag; the trailing false is passed unchanged in every
  // test.
  CpuRegisters regs(bool descending = false) { return {&ip, &ax, &dx, &cx, &si, &di, descending, false}; }
  explicit Machine(std::vector<std::uint8_t> bytes)
      : code(std::move(bytes)), ip(reinterpret_cast<std::uintptr_t>(code.data())) {}
  // The bytes ip moved past the start: the instruction's length when completed, 0 when refused.
  std::uintptr_t advanced() const { return ip - reinterpret_cast<std::uintptr_t>(code.data()); }
};

struct ReadCase {
  const char* name;
  std::vector<std::uint8_t> code;
  std::uintptr_t ax_after;
};

// The low bits of the accumulator of the read's width become ones. in ax,dx with its 0x66 prefix
// keeps ...5A5A5A5A in the upper bits and gives FFFF below.
TEST(RefusedPortInstruction, ReadsGiveAllOnesOfTheirWidth) {
  const ReadCase cases[] = {
      {"in al,dx", {0xEC}, (kAccumulator & ~std::uintptr_t{0xFF}) | 0xFF},
      {"in al,imm", {0xE4, 0x60}, (kAccumulator & ~std::uintptr_t{0xFF}) | 0xFF},
      {"in ax,dx", {0x66, 0xED}, (kAccumulator & ~std::uintptr_t{0xFFFF}) | 0xFFFF},
      // A 32-bit result clears the upper half of RAX, as on the processor.
      {"in eax,dx", {0xED}, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m(c.code);
    CpuRegisters regs = m.regs();
    ASSERT_TRUE(complete_refused_port_instruction(regs));
    EXPECT_EQ(m.ax, c.ax_after);
    EXPECT_EQ(m.advanced(), c.code.size());
  }
}

// A write changes no register but ip, which moves past both the 0x66 prefix and the opcode.
TEST(RefusedPortInstruction, WritesGoNowhereAndMoveOn) {
  Machine m({0x66, 0xEF});  // out dx,ax
  CpuRegisters regs = m.regs();
  ASSERT_TRUE(complete_refused_port_instruction(regs));
  EXPECT_EQ(m.ax, kAccumulator);
  EXPECT_EQ(m.dx, 0x378u);
  EXPECT_EQ(m.advanced(), 2u);
}

struct StringCase {
  const char* name;
  std::vector<std::uint8_t> code;
  bool descending;
  std::size_t count;
  std::size_t first_index;               // where DI (or SI) points: the first element
  std::vector<std::uint8_t> buffer_after;  // 8 bytes, all 0x11 before
  std::ptrdiff_t moved;                  // bytes the pointer register moves
};

// Tracing "rep insw downwards": DI starts at index 6 with count 2. Words land at bytes 6–7, then
// 4–5, and DI moves by -4. Without REP, insb moves one byte and ignores the count of 5.
TEST(RefusedPortInstruction, StringInputsFillEachElementWithOnes) {
  const StringCase cases[] = {
      {"rep insb", {0xF3, 0x6C}, false, 3, 2, {0x11, 0x11, 0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x11}, 3},
      {"rep insw", {0xF3, 0x66, 0x6D}, false, 2, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x11, 0x11}, 4},
      {"rep insd downwards", {0xF3, 0x6D}, true, 2, 4, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -8},
      {"rep insw downwards", {0xF3, 0x66, 0x6D}, true, 2, 6, {0x11, 0x11, 0x11, 0x11, 0xFF, 0xFF, 0xFF, 0xFF}, -4},
      {"insb without rep", {0x6C}, false, 5, 0, {0xFF, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}, 1},
      {"rep insb, count 0", {0xF3, 0x6C}, false, 0, 0, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> buffer(8, 0x11);
    Machine m(c.code);
    m.cx = c.count;
    m.di = reinterpret_cast<std::uintptr_t>(buffer.data() + c.first_index);
    const std::uintptr_t di_before = m.di;
    CpuRegisters regs = m.regs(c.descending);
    ASSERT_TRUE(complete_refused_port_instruction(regs));
    EXPECT_EQ(buffer, c.buffer_after);
    // For descending cases the unsigned subtraction wraps, and the cast back to ptrdiff_t gives
    // the negative move.
    EXPECT_EQ(static_cast<std::ptrdiff_t>(m.di - di_before), c.moved);
    // REP runs the count down to zero; without REP the count is not touched.
    EXPECT_EQ(m.cx, c.code[0] == 0xF3 ? 0u : c.count);
    EXPECT_EQ(m.advanced(), c.code.size());
  }
}

// A string output reads from SI and writes nowhere. SI still moves 5 bytes and the count reaches
// zero, with the buffer untouched.
TEST(RefusedPortInstruction, StringOutputsLeaveTheBufferAndMoveOn) {
  std::vector<std::uint8_t> buffer(8, 0x11);
  Machine m({0xF3, 0x6E});  // rep outsb
  m.cx = 5;
  m.si = reinterpret_cast<std::uintptr_t>(buffer.data());
  CpuRegisters regs = m.regs();
  ASSERT_TRUE(complete_refused_port_instruction(regs));
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(8, 0x11));
  EXPECT_EQ(m.si, reinterpret_cast<std::uintptr_t>(buffer.data()) + 5);
  EXPECT_EQ(m.cx, 0u);
}

// The sequences are a nop, ud2, and in al,dx behind an 0x64 segment prefix. None is completed, and
// ip and ax stay as they were.
TEST(RefusedPortInstruction, AnythingElseIsNotCompleted) {
  for (const auto& code : {std::vector<std::uint8_t>{0x90}, std::vector<std::uint8_t>{0x0F, 0x0B},
                           std::vector<std::uint8_t>{0x64, 0xEC}}) {
    Machine m(code);
    CpuRegisters regs = m.regs();
    EXPECT_FALSE(complete_refused_port_instruction(regs));
    EXPECT_EQ(m.advanced(), 0u);
    EXPECT_EQ(m.ax, kAccumulator);
  }
}

}  // namespace
}  // namespace korlix::platform::port
