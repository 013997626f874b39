// The printer signals, register by register, on both paths.

#include "lpt_stub.h"

namespace korlix::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test runs once per Path, so every expectation must hold on the driver path and the direct
// path alike.
class Signals : public ::testing::TestWithParam<Path> {
 protected:
  // The path is chosen in the constructor, before any test body touches the component.
  Signals() { lpt_.use(GetParam()); }
  TKorlix& k() { return *lpt_.korlix; }
  LptStub& stub() { return lpt_.lpt1(); }
  // Sets the control shadow (and register), then forgets the accesses so far.
  void control_shadow(Byte value) {
    k().SetPortB(0x37A, value);
    stub().accesses.clear();
  }
  StubbedLpt lpt_;
};

TEST_P(Signals, OutputActionsWriteTheControlRegister) {
  struct Case {
    const char* name;
    Byte shadow;
    void (*action)(TKorlix&);
    Bytes writes;
    Byte shadow_after;
  };
  // A pulse shows as two writes, the shadow with one bit changed and then the shadow again: strobe
  // from 0x0C writes 0x0D, then 0x0C. Auto feed writes once and the shadow keeps the new value.
  const Case cases[] = {
      {"strobe", 0x00, [](TKorlix& t) { t.LPTStrobe(); }, {0x01, 0x00}, 0x00},
      {"init", 0x04, [](TKorlix& t) { t.LPTInit(); }, {0x00, 0x04}, 0x04},
      {"select in", 0x0C, [](TKorlix& t) { t.LPTSlctIn(); }, {0x08, 0x00}, 0x00},
      {"auto feed on", 0x00, [](TKorlix& t) { t.LPTAutofd(true); }, {0x02}, 0x02},
      {"auto feed off", 0x02, [](TKorlix& t) { t.LPTAutofd(false); }, {0x00}, 0x00},
      {"strobe keeps other bits", 0x0C, [](TKorlix& t) { t.LPTStrobe(); }, {0x0D, 0x0C}, 0x0C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_shadow(c.shadow);
    c.action(k());
    EXPECT_EQ(stub().writes_to(2), c.writes);
    EXPECT_EQ(stub().writes_to(0), Bytes{});  // the data register is never written
    // Index 2 of the shadow follows the control register at offset 2, and index 1 follows the
    // status register.
    EXPECT_EQ(Inspect::LPTShadow(k())[2], c.shadow_after);
  }
}

TEST_P(Signals, GettersReadTheStatusRegisterOnce) {
  struct Case {
    Byte status;
    bool ack, busy, paper_end, select, error;
  };
  const Case cases[] = {{0xD8, false, false, false, false, false},
                        {0x00, true, true, false, true, true},
                        {0x20, true, true, true, true, true},
                        {0x7F, false, true, true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    stub().status = c.status;
    stub().accesses.clear();
    EXPECT_EQ(k().GetLPTAckwl(), c.ack);
    EXPECT_EQ(k().GetLPTBusy(), c.busy);
    EXPECT_EQ(k().GetLPTPaperEnd(), c.paper_end);
    EXPECT_EQ(k().GetLPTSlct(), c.select);
    EXPECT_EQ(k().GetLPTError(), c.error);
    // Five getters make five accesses, so no getter reuses an earlier status read.
    EXPECT_EQ(stub().accesses.size(), 5u);
    EXPECT_EQ(Inspect::LPTShadow(k())[1], c.status);
  }
}

TEST_P(Signals, ClosedLinkValues) {
  control_shadow(0x0C);
  k().CloseDriver();
  // On an open link, status 0x00 reads as busy (see the table above), so the false below shows
  // that the closed getters return fixed values without reading.
  stub().status = 0x00;
  const auto start = lpt_.machine.now_us();
  EXPECT_TRUE(k().GetLPTAckwl());
  EXPECT_FALSE(k().GetLPTBusy());
  EXPECT_FALSE(k().GetLPTPaperEnd());
  EXPECT_TRUE(k().GetLPTSlct());
  EXPECT_TRUE(k().GetLPTError());
  k().LPTStrobe();
  k().LPTInit();
  k().LPTAutofd(true);
  k().LPTSlctIn();
  EXPECT_TRUE(stub().accesses.empty());
  // The clock has not moved, so the closed actions do not wait either.
  EXPECT_EQ(lpt_.machine.now_us(), start);
  // LPTSlctIn still clears the select-in bit of the control shadow.
  EXPECT_EQ(Inspect::LPTShadow(k())[2], 0x04);
}

INSTANTIATE_TEST_SUITE_P(Paths, Signals, ::testing::Values(Path::driver, Path::direct),
                         [](const auto& p) { return p.param == Path::driver ? "driver" : "direct"; });

// Not parameterised: it only checks that SetLPTNumber(2) sends traffic to the second stub, index
// 1, while the first sees nothing.
TEST(Signals, ActOnTheSelectedPort) {
  StubbedLpt lpt;
  TKorlix& k = *lpt.korlix;
  k.SetLPTNumber(2);
  k.LPTStrobe();
  EXPECT_EQ(lpt.stubs[1].writes_to(2), (Bytes{0x01, 0x00}));
  EXPECT_TRUE(lpt.lpt1().accesses.empty());
}

}  // namespace
}  // namespace korlix::testing
