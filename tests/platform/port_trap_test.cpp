// The direct path's instructions: executed for real, refused by the
// processor (no I/O privilege), performed on the emulated bus by the trap.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/platform/port_instructions.h>
#include <korlix/platform/port_trap.h>

namespace korlix::platform::port {
namespace {

// Every port of 0x200..0x2FF is a byte register; port 0x2F0 counts up on
// each read, so the order of string reads shows.
class Registers final : public machine::PortDevice {
 public:
  std::string_view name() const noexcept override { return "registers"; }
  std::uint32_t read(std::uint16_t offset, machine::Width) override {
    if (offset == 0xF0) return counter++;
    return bytes[offset];
  }
  void write(std::uint16_t offset, machine::Width, std::uint32_t value) override {
    bytes[offset] = static_cast<std::uint8_t>(value);
    writes.push_back(static_cast<std::uint8_t>(value));
  }
  void reset() override {}
  std::map<std::uint16_t, std::uint8_t> bytes;
  std::vector<std::uint8_t> writes;
  std::uint8_t counter = 0;
};

emulated::MachineConfig bare_machine() {
  emulated::MachineConfig config = emulated::default_machine();
  config.devices = emulated::DeviceConfig{false, false, false, {}};
  return config;
}

class PortTrapTest : public ::testing::Test {
 protected:
  PortTrapTest() : pc_(bare_machine()), use_(pc_) {
    pc_.pc().bus().attach({0x200, 0x100, machine::Width::byte}, regs_);
  }
  ~PortTrapTest() override { pc_.pc().bus().detach(regs_); }
  emulated::EmulatedPlatform pc_;
  ScopedBackend use_;
  Registers regs_;
};

TEST_F(PortTrapTest, SinglePortInstructionsOfEveryWidth) {
  out8(0x210, 0x5A);
  EXPECT_EQ(regs_.bytes[0x10], 0x5A);
  EXPECT_EQ(in8(0x210), 0x5A);
  out16(0x220, 0xBEEF);  // a byte device sees two byte accesses
  EXPECT_EQ(regs_.bytes[0x20], 0xEF);
  EXPECT_EQ(regs_.bytes[0x21], 0xBE);
  EXPECT_EQ(in16(0x220), 0xBEEF);
  out32(0x230, 0x12345678u);
  EXPECT_EQ(in32(0x230), 0x12345678u);
  EXPECT_EQ(in8(0x100), 0xFF);  // nothing there
  EXPECT_EQ(in32(0x100), 0xFFFFFFFFu);
  EXPECT_EQ(pc_.journal().count(machine::Source::cpu), 8u);
}

TEST_F(PortTrapTest, StringInstructionsWorkInTheCallersBuffer) {
  std::vector<std::uint8_t> in(5, 0);
  rep_insb(0x2F0, in.data(), 5);
  EXPECT_EQ(in, (std::vector<std::uint8_t>{0, 1, 2, 3, 4}));

  // A byte device sees each word as two byte reads, 0x2F0 then 0x2F1.
  std::vector<std::uint16_t> words(3, 0);
  regs_.bytes[0xF1] = 0xA0;
  rep_insw(0x2F0, words.data(), 3);
  EXPECT_EQ(words, (std::vector<std::uint16_t>{0xA005, 0xA006, 0xA007}));

  const std::uint8_t bytes[] = {1, 2, 3};
  rep_outsb(0x240, bytes, 3);
  const std::uint16_t out_words[] = {0x1122, 0x3344};
  rep_outsw(0x240, out_words, 2);
  EXPECT_EQ(regs_.writes, (std::vector<std::uint8_t>{1, 2, 3, 0x22, 0x11, 0x44, 0x33}));

  // Count 0 transfers nothing and leaves the buffer alone.
  std::uint8_t untouched = 0xAB;
  rep_insb(0x2F0, &untouched, 0);
  EXPECT_EQ(untouched, 0xAB);
}

TEST_F(PortTrapTest, DirectionFlagWalksDownwards) {
  std::uint8_t buffer[4] = {};
  void* last = &buffer[3];
  std::size_t count = 4;
  std::uint16_t port = 0x2F0;
  asm volatile("std\n\trep insb\n\tcld" : "+D"(last), "+c"(count) : "d"(port) : "memory", "cc");
  EXPECT_EQ(buffer[3], 0);
  EXPECT_EQ(buffer[0], 3);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(last), reinterpret_cast<std::uintptr_t>(buffer) - 1);
}

TEST_F(PortTrapTest, InstructionWithImmediatePort) {
  pc_.pc().bus().detach(regs_);
  pc_.pc().bus().attach({0x80, 1, machine::Width::byte}, regs_);
  std::uint8_t value = 0x42;
  asm volatile("outb %b0, $0x80" : : "a"(value) : "memory");
  EXPECT_EQ(regs_.bytes[0], 0x42);
  std::uint8_t back = 0;
  asm volatile("inb $0x80, %b0" : "=a"(back) : : "memory");
  EXPECT_EQ(back, 0x42);
  pc_.pc().bus().detach(regs_);
  pc_.pc().bus().attach({0x200, 0x100, machine::Width::byte}, regs_);
}

#if defined(__x86_64__)
// 48 ED (IN EAX, DX with REX.W), as 64-bit code may carry it: performed, and
// the program goes on after both bytes.
TEST_F(PortTrapTest, RexPrefixedInstruction) {
  regs_.bytes[0x30] = 0x11;
  regs_.bytes[0x31] = 0x22;
  regs_.bytes[0x32] = 0x33;
  regs_.bytes[0x33] = 0x44;
  std::uint32_t value = 0;
  const std::uint16_t port = 0x230;
  asm volatile(".byte 0x48, 0xED" : "=a"(value) : "d"(port) : "memory");
  EXPECT_EQ(value, 0x44332211u);
  const std::uint32_t out = 0xA5;
  asm volatile(".byte 0x40, 0xEE" : : "a"(out), "d"(port) : "memory");  // REX OUT DX, AL
  EXPECT_EQ(regs_.bytes[0x30], 0xA5);
}
#endif

}  // namespace
}  // namespace korlix::platform::port
