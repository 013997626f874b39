// A trapped port instruction, once its backend has performed it, leaves the
// registers as the processor would: the accumulator of its width, the string
// pointers moved by the run in the direction flag's sense, the count run
// down, the instruction pointer past it. A backend that declines, or an
// instruction that is no port instruction, leaves them all as they were.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/platform/trapped_instruction.h>

#include "forwarding_backend.h"
#include "instruction_emulation.h"

namespace korlix::platform::port {
namespace {

// Every port reads as all ones, each element of a string input too; writes
// are kept in order, each element of a string output too.
class AllOnes final : public testing::ForwardingBackend {
 public:
  explicit AllOnes(Backend& target) : ForwardingBackend(target) {}
  bool perform_trapped(TrappedPortInstruction& t) override {
    performed.push_back(t);
    if (declines) {
      t.done = done_before_declining;
      return false;
    }
    perform(
        t, [](std::uint16_t, unsigned) { return 0xFFFFFFFFu; },
        [this](std::uint16_t, unsigned, std::uint32_t value) { written.push_back(value); });
    return true;
  }
  bool declines = false;
  std::size_t done_before_declining = 0;
  std::vector<TrappedPortInstruction> performed;
  std::vector<std::uint32_t> written;
};

class RetiredPortInstruction : public ::testing::Test {
 protected:
  emulated::EmulatedPlatform pc_{emulated::default_machine()};
  AllOnes ports_{pc_};
  ScopedBackend use_{ports_};
};

constexpr std::uintptr_t kAccumulator = static_cast<std::uintptr_t>(0x5A5A5A5A5A5A1234u);

struct Machine {
  std::vector<std::uint8_t> code;
  std::uintptr_t ip, ax = kAccumulator, dx = 0x378, cx = 0, si = 0, di = 0;
  CpuRegisters regs(bool descending = false) { return {&ip, &ax, &dx, &cx, &si, &di, descending, false}; }
  explicit Machine(std::vector<std::uint8_t> bytes)
      : code(std::move(bytes)), ip(reinterpret_cast<std::uintptr_t>(code.data())) {}
  std::uintptr_t advanced() const { return ip - reinterpret_cast<std::uintptr_t>(code.data()); }
};

struct ReadCase {
  const char* name;
  std::vector<std::uint8_t> code;
  std::uintptr_t ax_after;
};

TEST_F(RetiredPortInstruction, ReadsFillTheAccumulatorToTheirWidth) {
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
    ASSERT_TRUE(emulate_port_instruction(regs));
    EXPECT_EQ(m.ax, c.ax_after);
    EXPECT_EQ(m.advanced(), c.code.size());
  }
}

TEST_F(RetiredPortInstruction, WritesTakeTheAccumulatorAndMoveOn) {
  Machine m({0x66, 0xEF});  // out dx,ax
  CpuRegisters regs = m.regs();
  ASSERT_TRUE(emulate_port_instruction(regs));
  EXPECT_EQ(ports_.written, std::vector<std::uint32_t>{0x1234});  // AX: the accumulator's low word
  ASSERT_EQ(ports_.performed.size(), 1u);
  EXPECT_EQ(ports_.performed[0].port, 0x378u);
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

TEST_F(RetiredPortInstruction, StringInputsFillEachElementAndMoveThePointer) {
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
    ASSERT_TRUE(emulate_port_instruction(regs));
    EXPECT_EQ(buffer, c.buffer_after);
    EXPECT_EQ(static_cast<std::ptrdiff_t>(m.di - di_before), c.moved);
    // REP runs the count down to zero; without REP the count is not touched.
    EXPECT_EQ(m.cx, c.code[0] == 0xF3 ? 0u : c.count);
    EXPECT_EQ(m.advanced(), c.code.size());
  }
}

TEST_F(RetiredPortInstruction, StringOutputsLeaveTheBufferAndMoveThePointer) {
  std::vector<std::uint8_t> buffer(8, 0x11);
  Machine m({0xF3, 0x6E});  // rep outsb
  m.cx = 5;
  m.si = reinterpret_cast<std::uintptr_t>(buffer.data());
  CpuRegisters regs = m.regs();
  ASSERT_TRUE(emulate_port_instruction(regs));
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(8, 0x11));
  EXPECT_EQ(ports_.written, std::vector<std::uint32_t>(5, 0x11));
  EXPECT_EQ(m.si, reinterpret_cast<std::uintptr_t>(buffer.data()) + 5);
  EXPECT_EQ(m.cx, 0u);
}

TEST_F(RetiredPortInstruction, ADeclinedInstructionLeavesEveryRegister) {
  ports_.declines = true;
  std::vector<std::uint8_t> buffer(4, 0x11);
  Machine m({0xF3, 0x6C});  // rep insb
  m.cx = 4;
  m.di = reinterpret_cast<std::uintptr_t>(buffer.data());
  CpuRegisters regs = m.regs();
  EXPECT_FALSE(emulate_port_instruction(regs));
  EXPECT_EQ(ports_.performed.size(), 1u);
  EXPECT_EQ(m.advanced(), 0u);
  EXPECT_EQ(m.cx, 4u);
  EXPECT_EQ(m.di, reinterpret_cast<std::uintptr_t>(buffer.data()));
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(4, 0x11));
}

// A backend that failed partway through a REP instruction: the registers
// show how far it got, as a processor's do when such an instruction faults,
// and the instruction pointer stays on it for the fault.
TEST_F(RetiredPortInstruction, AFailurePartwayLeavesTheProgressInTheRegisters) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> code;
    bool descending;
    std::ptrdiff_t moved;  // by 3 of 5 elements
  } const cases[] = {
      {"rep insw", {0xF3, 0x66, 0x6D}, false, 6},
      {"rep outsb downwards", {0xF3, 0x6E}, true, -3},
      {"operand size before rep: rep outsw", {0x66, 0xF3, 0x6F}, false, 6},
  };
  ports_.declines = true;
  ports_.done_before_declining = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> buffer(16, 0x11);
    Machine m(c.code);
    m.cx = 5;
    const auto first = reinterpret_cast<std::uintptr_t>(buffer.data() + 8);
    m.si = m.di = first;
    CpuRegisters regs = m.regs(c.descending);
    EXPECT_FALSE(emulate_port_instruction(regs));
    EXPECT_EQ(m.cx, 2u);
    const std::uintptr_t pointer = c.code.back() == 0x6D ? m.di : m.si;
    EXPECT_EQ(static_cast<std::ptrdiff_t>(pointer - first), c.moved);
    EXPECT_EQ(m.advanced(), 0u);
  }
}

TEST_F(RetiredPortInstruction, AnythingElseIsNotRetired) {
  for (const auto& code : {std::vector<std::uint8_t>{0x90}, std::vector<std::uint8_t>{0x0F, 0x0B},
                           std::vector<std::uint8_t>{0x64, 0xEC}}) {
    Machine m(code);
    CpuRegisters regs = m.regs();
    EXPECT_FALSE(emulate_port_instruction(regs));
    EXPECT_EQ(m.advanced(), 0u);
    EXPECT_EQ(m.ax, kAccumulator);
  }
  EXPECT_TRUE(ports_.performed.empty());
}

}  // namespace
}  // namespace korlix::platform::port
