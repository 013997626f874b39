// Single-port reads and writes on both paths: values, widths, the register
// shadow and the closed link.

#include <array>

#include "port_test_support.h"

namespace korlix::testing {
namespace {

using Shadow = std::array<Byte, 3>;

class SinglePort : public ::testing::TestWithParam<Path> {
 protected:
  // The path is chosen only after the link's constructor has called OpenDriver, because an earlier
  // SetHardAccess is lost at the open (see SetBeforeOpenHasNoEffectAfterIt).
  SinglePort() { link_.use(GetParam()); }
  TKorlix& k() { return *link_.korlix; }
  OpenLink link_;
};

// Seven bytes enter the FIFO in order: 0x11 from the byte, 0x22 then 0x33 from the word (low byte
// first), and 0x44 to 0x77 from the long. Reading them back at the same widths gives the same
// values.
TEST_P(SinglePort, EveryWidthReachesTheDevice) {
  k().SetPortB(kFifoData, 0x11);
  k().SetPortW(kFifoData, 0x3322);
  k().SetPortL(kFifoData, 0x77665544u);
  EXPECT_EQ(link_.fifo().contents(), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
  // The count is 1 + 2 + 4 bytes from the three writes.
  EXPECT_EQ(k().GetPortW(0x304), 7);  // the card's byte count
  EXPECT_EQ(k().GetPortB(kFifoData), 0x11);
  EXPECT_EQ(k().GetPortW(kFifoData), 0x3322);
  EXPECT_EQ(k().GetPortL(kFifoData), 0x77665544u);
  // Nothing behind port 0x2F0: all ones.
  EXPECT_EQ(k().GetPortB(0x2F0), 0xFF);
  EXPECT_EQ(k().GetPortW(0x2F0), 0xFFFF);
  EXPECT_EQ(k().GetPortL(0x2F0), 0xFFFFFFFFu);
}

// A byte written to 0x70 selects a CMOS register, and the next read of 0x71 returns that register;
// the emulated clock holds both values in BCD.
TEST_P(SinglePort, TheCmosClockReadsThroughIndexAndData) {
  k().SetPortB(0x70, 0x09);  // year
  EXPECT_EQ(k().GetPortB(0x71), 0x99);
  k().SetPortB(0x70, 0x32);  // century
  EXPECT_EQ(k().GetPortB(0x71), 0x19);
}

// The shadow keeps three bytes for LPTBase to LPTBase+2, and the bounds are inclusive. Writes to
// 0x378 and 0x37A fill slots 0 and 2, and a read of 0x379 fills slot 1. Accesses to 0x377 and
// 0x37B fall just outside and change nothing.
TEST_P(SinglePort, ShadowRuleWithInclusiveBounds) {
  emulated::MachineConfig config = emulated::default_machine();
  // With the parallel ports switched off, nothing answers at LPTBase, so the read of 0x379 puts
  // 0xFF into slot 1.
  config.devices.parallel_ports = false;
  OpenLink bare(config);
  bare.use(GetParam());
  TKorlix& k = *bare.korlix;
  struct Case {
    bool write;
    Word port;
    Byte value;
    Shadow shadow;
  };
  // LPTBase is 0x378; on this machine nothing is attached there, so reads
  // give 0xFF.
  const Case cases[] = {
      {true, 0x378, 0x5A, {0x5A, 0, 0}},   {true, 0x37A, 0x0C, {0x5A, 0, 0x0C}},
      {true, 0x377, 0x99, {0x5A, 0, 0x0C}}, {true, 0x37B, 0x99, {0x5A, 0, 0x0C}},
      {false, 0x379, 0, {0x5A, 0xFF, 0x0C}}, {false, 0x37B, 0, {0x5A, 0xFF, 0x0C}},
  };
  // Each case checks the whole shadow after its access, so a case that changes nothing must still
  // show what the cases before it left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    if (c.write) {
      k.SetPortB(c.port, c.value);
    } else {
      k.GetPortB(c.port);
    }
    EXPECT_EQ(Inspect::LPTShadow(k), c.shadow);
  }
  // The wide operations never touch the shadow.
  k.SetPortW(0x378, 0x1234);
  k.SetPortL(0x378, 0x12345678u);
  k.GetPortW(0x379);
  k.GetPortL(0x378);
  // After the word and long accesses at 0x378 and 0x379, the shadow still holds what the byte
  // cases left.
  EXPECT_EQ(Inspect::LPTShadow(k), (Shadow{0x5A, 0xFF, 0x0C}));
}

// With the base at 0xFFFE, slot 2 would be port 0x10000, which does not exist. A write to port 0
// must not wrap around into that slot, so slot 2 stays 0.
TEST_P(SinglePort, ShadowRangeDoesNotWrapAtTheTopOfTheIoSpace) {
  emulated::MachineConfig config = emulated::default_machine();
  // The BIOS table sets LPT1's base, which LPTBase then reports.
  config.lpt_table = {0xFFFE, 0, 0};
  OpenLink top(config);
  top.use(GetParam());
  TKorlix& t = *top.korlix;
  ASSERT_EQ(Inspect::LPTBase(t), 0xFFFE);
  t.SetPortB(0xFFFE, 1);
  t.SetPortB(0xFFFF, 2);
  t.SetPortB(0x0000, 3);
  EXPECT_EQ(Inspect::LPTShadow(t), (Shadow{1, 2, 0}));
}

// After CloseDriver, a read of any width returns 0xFF zero-extended to that width. Writes and
// reads reach neither the journal nor the FIFO, and the shadow keeps the 0x42 written before the
// close; the read of 0x379 leaves slot 1 at 0.
TEST_P(SinglePort, ClosedLinkReturns255OfEachWidthAndDoesNothing) {
  k().SetPortB(0x378, 0x42);
  k().CloseDriver();
  // The sequence is taken after the close, so entries written by the close itself are not counted.
  const auto before = link_.machine.journal().last_sequence();
  EXPECT_EQ(k().GetPortB(kFifoData), 0xFF);
  EXPECT_EQ(k().GetPortW(kFifoData), 0x00FF);
  EXPECT_EQ(k().GetPortL(kFifoData), 0x000000FFu);
  k().SetPortB(0x378, 1);
  k().SetPortW(kFifoData, 1);
  k().SetPortL(kFifoData, 1);
  k().GetPortB(0x379);
  EXPECT_TRUE(link_.machine.journal().since(before).empty());
  EXPECT_EQ(link_.fifo().size(), 0u);
  EXPECT_EQ(Inspect::LPTShadow(k()), (Shadow{0x42, 0, 0}));
}

// path_name gives each instantiation the suffix "driver" or "direct".
INSTANTIATE_TEST_SUITE_P(Paths, SinglePort, ::testing::Values(Path::driver, Path::direct), path_name);

// On the driver path, word 7 of the request block holds the port and word 8 the value,
// zero-extended: a byte 0x80 stays 0x80 and does not become 0xFFFFFF80.
TEST(SinglePortDriver, ValuesAreZeroExtendedInWord8) {
  OpenLink link;
  TKorlix& k = *link.korlix;
  struct Case {
    int width;
    LongWord value;
    LongWord word8;
  };
  const Case cases[] = {{1, 0x80, 0x80}, {1, 0xFF, 0xFF}, {2, 0x8001, 0x8001}, {2, 0xFFFF, 0xFFFF},
                        {4, 0xFFFFFFFFu, 0xFFFFFFFFu}, {4, 0x80000000u, 0x80000000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.width == 1) k.SetPortB(0x2F0, static_cast<Byte>(c.value));
    if (c.width == 2) k.SetPortW(0x2F0, static_cast<Word>(c.value));
    if (c.width == 4) k.SetPortL(0x2F0, c.value);
    EXPECT_EQ(Inspect::RequestWord(k, 7), 0x2F0u);
    EXPECT_EQ(Inspect::RequestWord(k, 8), c.word8);
    // The driver refuses a value wider than its access: these all passed.
    EXPECT_FALSE(link.machine.journal().entries_of("DeviceIoControl").back().failed);
  }
}

// Each of the six accesses sends its own control code. Every one of them uses a 48-byte block both
// in and out, whatever the width.
TEST(SinglePortDriver, EachWidthSendsItsOwnFunctionWithAFixedSizeBlock) {
  OpenLink link;
  TKorlix& k = *link.korlix;
  // The sequence is taken after the open, so the open's map request is not among the six.
  const auto before = link.machine.journal().last_sequence();
  k.GetPortB(1);
  k.SetPortB(1, 0);
  k.GetPortW(1);
  k.SetPortW(1, 0);
  k.GetPortL(1);
  k.SetPortL(1, 0);
  const auto requests = link.requests_since(before);
  ASSERT_EQ(requests.size(), 6u);
  const char* expected[] = {"0x8000202C [KORLIXHW 11", "0x80002030 [KORLIXHW 12", "0x80002034 [KORLIXHW 13",
                            "0x80002038 [KORLIXHW 14", "0x8000203C [KORLIXHW 15", "0x80002040 [KORLIXHW 16"};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_NE(requests[i].args().find(expected[i]), std::string::npos) << requests[i].args();
    EXPECT_NE(requests[i].args().find("in 48, out 48"), std::string::npos);
  }
}

// A fault with error 0 makes the driver answer without doing the read. The value then comes from
// the stale word 8: 0xABCD1234 gives 0x1234 for a word, and 0xABCD12F7 gives 0xF7 for a byte. Such
// a read of 0x379 still updates shadow slot 1.
TEST(SinglePortDriver, ReadReturnsTheLowBitsOfWord8) {
  OpenLink link;
  TKorlix& k = *link.korlix;
  // A driver that answers without doing the work hands word 8 back as it
  // was: here, the value of the write before.
  k.SetPortL(kFifoData, 0xABCD1234u);
  ASSERT_EQ(Inspect::RequestWord(k, 8), 0xABCD1234u);
  link.machine.faults().fail_next("driver.read port w", 0);
  EXPECT_EQ(k.GetPortW(0x2F0), 0x1234);
  k.SetPortL(kFifoData, 0xABCD12F7u);
  link.machine.faults().fail_next("driver.read port b", 0);
  EXPECT_EQ(k.GetPortB(0x379), 0xF7);
  EXPECT_EQ(link.machine.faults().injected(), 2u);
  EXPECT_EQ(Inspect::LPTShadow(k)[1], 0xF7);
}

// The read fails both when the system call fails and when the driver's read fails. Each time it
// returns 0xFF and leaves slot 1 at the 0x3C that the write put there.
TEST(SinglePortDriver, FailedReadReturns255AndLeavesTheShadow) {
  OpenLink link;
  TKorlix& k = *link.korlix;
  k.SetPortB(0x379, 0x3C);  // word 8 now holds 0x3C
  for (const char* call : {"DeviceIoControl", "driver.read port b"}) {
    link.machine.faults().fail_next(call, win32::ERROR_GEN_FAILURE);
    EXPECT_EQ(k.GetPortB(0x379), 0xFF) << call;
    EXPECT_EQ(Inspect::LPTShadow(k)[1], 0x3C) << call;
  }
  // Failed word and long reads also return 0xFF, zero-extended.
  link.machine.faults().fail_next("DeviceIoControl", win32::ERROR_GEN_FAILURE);
  EXPECT_EQ(k.GetPortW(0x379), 0x00FF);
  link.machine.faults().fail_next("DeviceIoControl", win32::ERROR_GEN_FAILURE);
  EXPECT_EQ(k.GetPortL(0x379), 0x000000FFu);
}

// SetHardAccess switches the path on the very next access, without a reopen. Direct writes appear
// in the journal as an OUT instruction and not as a request, and all three bytes still reach the
// FIFO.
TEST(HardAccess, TakesEffectOnTheNextAccess) {
  OpenLink link;
  TKorlix& k = *link.korlix;
  auto& journal = link.machine.journal();
  k.SetPortB(kFifoData, 1);
  EXPECT_EQ(journal.count("DeviceIoControl"), 2u);  // the map request and this one
  k.SetHardAccess(false);
  k.SetPortB(kFifoData, 2);
  EXPECT_EQ(journal.count("DeviceIoControl"), 2u);
  EXPECT_EQ(journal.count("OUT AL"), 1u);
  k.SetHardAccess(true);
  k.SetPortB(kFifoData, 3);
  EXPECT_EQ(journal.count("DeviceIoControl"), 3u);
  EXPECT_EQ(link.fifo().contents(), (std::vector<std::uint8_t>{1, 2, 3}));
}

// OpenDriver sets the path back to the driver, so the earlier SetHardAccess(false) is lost: the
// write goes out as a driver request and no OUT instruction runs.
TEST(HardAccess, SetBeforeOpenHasNoEffectAfterIt) {
  TestMachine m;
  auto k = std::make_unique<TKorlix>(nullptr);
  k->SetHardAccess(false);
  ASSERT_TRUE(k->OpenDriver());
  k->SetPortB(kFifoData, 1);
  EXPECT_EQ(m.journal().count("OUT AL"), 0u);
  EXPECT_EQ(m.journal().count("write port b"), 1u);
}

}  // namespace
}  // namespace korlix::testing
