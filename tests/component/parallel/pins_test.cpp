// Selecting a parallel port and its pins, by electrical level.

#include <array>

#include "lpt_stub.h"

namespace korlix::testing {
namespace {

using Shadow = std::array<Byte, 3>;
using Access = LptStub::Access;

// The tables as they come say, for every signal pin, the register, bit and
// inversion that reach that pin of the connector: checked against the
// emulated port's own pins, not against a copy of the tables.
TEST(PinTables, EachSignalPinReachesItsConnectorPinAtItsLevel) {
  TestMachine machine;
  machine::ParallelPort& port = *machine->parallel_port(1);
  port.attach(nullptr);  // the inputs as the test drives them, no printer
  TKorlix k(nullptr);
  ASSERT_TRUE(k.OpenDriver());
  for (const int pin : {1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 16, 17}) {
    for (const bool level : {true, false, true}) {
      k.SetPin(static_cast<Byte>(pin), level);
      EXPECT_EQ(port.pin(pin), level) << "output pin " << pin;
      EXPECT_EQ(k.GetPin(static_cast<Byte>(pin)), level) << "output pin " << pin << " read back";
    }
  }
  for (const int pin : {10, 11, 12, 13, 15}) {
    for (const bool level : {true, false, true}) {
      port.drive_input(pin, level);
      EXPECT_EQ(k.GetPin(static_cast<Byte>(pin)), level) << "input pin " << pin;
    }
  }
  EXPECT_EQ(Port_32::PinsPort.Entries[0], Port_32::PinsPort[1]);  // the first byte is pin 1
}

class Pins : public ::testing::TestWithParam<Path> {
 protected:
  Pins() { lpt_.use(GetParam()); }
  TKorlix& k() { return *lpt_.korlix; }
  LptStub& stub() { return lpt_.lpt1(); }
  StubbedLpt lpt_;
};

TEST_P(Pins, OutOfRangePinsTouchNothing) {
  k().SetPortB(0x37A, 0x05);
  stub().accesses.clear();
  for (const Byte pin : {Byte{0}, Byte{18}, Byte{25}, Byte{255}}) {
    EXPECT_FALSE(k().GetPin(pin));
    k().SetPin(pin, true);
    k().SetPin(pin, false);
  }
  EXPECT_TRUE(stub().accesses.empty());
  EXPECT_EQ(Inspect::LPTShadow(k()), (Shadow{0, 0, 0x05}));
}

TEST_P(Pins, SetPinComposesFromTheShadowWithOneWrite) {
  struct Case {
    const char* name;
    Byte pin;
    bool level;
    Word setup_port;  // written (0 = nothing) to set the shadow first
    Byte setup_value;
    std::uint16_t offset;
    Byte written;
  };
  const Case cases[] = {
      {"data pin 2 high after selection", 2, true, 0, 0, 0, 0x01},
      {"control pin 1 high clears bit 0", 1, true, 0x37A, 0x01, 2, 0x00},
      {"control pin 1 low sets bit 0", 1, false, 0x37A, 0x00, 2, 0x01},
      {"pin 16 high sets bit 2", 16, true, 0x37A, 0x00, 2, 0x04},
      {"pin 17 high clears bit 3", 17, true, 0x37A, 0x0C, 2, 0x04},
      {"status pin 10 high writes the status shadow", 10, true, 0, 0, 1, 0x40},
      {"pin 9 low keeps the other data bits", 9, false, 0x378, 0xFF, 0, 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    k().SetLPTNumber(1);  // clears the shadow
    if (c.setup_port != 0) k().SetPortB(c.setup_port, c.setup_value);
    stub().accesses.clear();
    k().SetPin(c.pin, c.level);
    EXPECT_EQ(stub().accesses, (std::vector<Access>{{true, c.offset, c.written}}));
    EXPECT_EQ(Inspect::LPTShadow(k())[c.offset], c.written);
  }
}

TEST_P(Pins, SetPinAfterAReadKeepsTheBitsAsRead) {
  k().SetLPTNumber(1);
  stub().regs[0] = 0xF0;
  EXPECT_EQ(k().GetPortB(0x378), 0xF0);
  stub().accesses.clear();
  k().SetPin(2, true);
  EXPECT_EQ(stub().writes_to(0), (std::vector<std::uint8_t>{0xF1}));
}

TEST_P(Pins, GetPinReadsOnceAndRefreshesTheShadow) {
  struct Case {
    Byte status;
    Byte pin;
    bool level;
  };
  const Case cases[] = {{0x80, 11, false}, {0x00, 11, true}, {0x40, 10, true}, {0x00, 10, false},
                        {0x20, 12, true},  {0x10, 13, true}, {0x08, 15, true}, {0xF7, 15, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pin);
    stub().status = c.status;
    stub().accesses.clear();
    EXPECT_EQ(k().GetPin(c.pin), c.level);
    EXPECT_EQ(stub().accesses, (std::vector<Access>{{false, 1, c.status}}));
    EXPECT_EQ(Inspect::LPTShadow(k())[1], c.status);
  }
}

TEST_P(Pins, ClosedLinkReadsLowAndDrivesNothing) {
  k().CloseDriver();
  stub().status = 0xFF;
  stub().accesses.clear();
  for (Byte pin = 1; pin <= 17; ++pin) {
    EXPECT_FALSE(k().GetPin(pin));
    k().SetPin(pin, true);
  }
  EXPECT_TRUE(stub().accesses.empty());
  k().SetLPTNumber(2);
  EXPECT_EQ(k().LPTNumber(), 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, Pins, ::testing::Values(Path::driver, Path::direct),
                         [](const auto& p) { return p.param == Path::driver ? "driver" : "direct"; });

TEST(SetLPTNumber, SelectsAmongTheFoundPorts) {
  StubbedLpt lpt;
  TKorlix& k = *lpt.korlix;
  k.SetPortB(0x378, 0x55);
  k.SetLPTNumber(2);
  EXPECT_EQ(k.LPTNumber(), 2);
  EXPECT_EQ(Inspect::LPTBase(k), 0x278);
  EXPECT_EQ(Inspect::LPTShadow(k), (Shadow{0, 0, 0}));
  k.SetPin(2, true);
  EXPECT_EQ(lpt.stubs[1].writes_to(0), (std::vector<std::uint8_t>{0x01}));
  for (const Byte n : {Byte{0}, Byte{3}}) {
    k.SetLPTNumber(n);
    EXPECT_EQ(k.LPTNumber(), 2);
    EXPECT_EQ(Inspect::LPTBase(k), 0x278);
  }
  // Choosing the selected port again clears the shadow all the same.
  k.SetPortB(0x278, 0x0F);
  k.SetLPTNumber(2);
  EXPECT_EQ(Inspect::LPTShadow(k), (Shadow{0, 0, 0}));
  // No port is touched by a selection.
  lpt.lpt1().accesses.clear();
  lpt.stubs[1].accesses.clear();
  k.SetLPTNumber(1);
  EXPECT_TRUE(lpt.lpt1().accesses.empty());
  EXPECT_TRUE(lpt.stubs[1].accesses.empty());
}

TEST(PinTables, PinsPortEntryBeyondTheRegistersIsNoPin) {
  PinTablesGuard guard;
  StubbedLpt lpt;
  TKorlix& k = *lpt.korlix;
  k.SetPortB(0x37A, 0x0C);
  for (const Byte entry : {Byte{3}, Byte{200}, Byte{255}}) {
    Port_32::PinsPort[2] = entry;
    lpt.lpt1().accesses.clear();
    EXPECT_FALSE(k.GetPin(2));
    k.SetPin(2, true);
    EXPECT_TRUE(lpt.lpt1().accesses.empty());
    EXPECT_EQ(Inspect::LPTShadow(k), (Shadow{0, 0, 0x0C}));
    EXPECT_EQ(k.LPTNumber(), 1);
    EXPECT_EQ(Inspect::LPTCount(k), 2);  // the fields behind the shadow are intact
  }
}

TEST(PinTables, AnyNonZeroNegativeEntryInverts) {
  PinTablesGuard guard;
  StubbedLpt lpt;
  TKorlix& k = *lpt.korlix;
  for (const Byte negative : {Byte{1}, Byte{2}, Byte{0x80}, Byte{0xFF}}) {
    SCOPED_TRACE(negative);
    Port_32::Negative[2] = negative;  // data pin 2, now taken as inverted
    k.SetLPTNumber(1);
    k.SetPin(2, true);
    EXPECT_EQ(Inspect::LPTShadow(k)[0], 0x00);
    k.SetPin(2, false);
    EXPECT_EQ(Inspect::LPTShadow(k)[0], 0x01);
    lpt.lpt1().regs[0] = 0x01;
    EXPECT_FALSE(k.GetPin(2));
    lpt.lpt1().regs[0] = 0x00;
    EXPECT_TRUE(k.GetPin(2));
  }
}

TEST(PinRegisters, PastTheLastPortLeaveTheDmaControllerAlone) {
  // A first port the BIOS does not list (LPTBase 0), or one so high that its
  // status or control register would wrap round to port 0 or 1.
  for (const Word base : {Word{0}, Word{0xFFFE}, Word{0xFFFF}}) {
    SCOPED_TRACE(base);
    StubbedLpt lpt({base, 0x278, 0});
    TKorlix& k = *lpt.korlix;
    LptStub dma;
    lpt.machine->pc().bus().attach({0x00, 3, machine::Width::byte}, dma);
    ASSERT_EQ(Inspect::LPTBase(k), base);
    EXPECT_EQ(k.LPTNumber(), 1);
    dma.status = 0x00;
    for (const Path path : {Path::driver, Path::direct}) {
      lpt.use(path);
      for (Byte pin = 1; pin <= 17; ++pin) {
        if (base == 0 || base + Port_32::PinsPort[pin] > 0xFFFF) {
          EXPECT_FALSE(k.GetPin(pin)) << unsigned{pin};
        }
        k.SetPin(pin, true);
      }
      k.LPTStrobe();
      k.LPTInit();
      k.LPTAutofd(true);
      k.LPTSlctIn();
      if (base != 0xFFFE) {  // (0xFFFE's status register is port 0xFFFF, which floats)
        EXPECT_FALSE(k.GetLPTBusy());
        EXPECT_TRUE(k.GetLPTAckwl());
      }
    }
    EXPECT_TRUE(dma.accesses.empty());
    // The byte operations called directly still reach the ports asked for.
    k.SetPortB(0x0000, 0x12);
    EXPECT_EQ(k.GetPortB(0x0000), 0x12);
    EXPECT_EQ(dma.accesses.size(), 2u);
    lpt.machine->pc().bus().detach(dma);
  }
}

}  // namespace
}  // namespace korlix::testing
