#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <korlix/machine/clock.h>
#include <korlix/machine/devices/fifo_card.h>
#include <korlix/machine/journal.h>
#include <korlix/machine/port_bus.h>

namespace korlix::machine {
namespace {

namespace fifo = fifo_card;

constexpr std::uint16_t kFifoBase = fifo::kDefaultBase;
constexpr std::uint16_t kFifoDataPort = kFifoBase + fifo::kData;
constexpr std::uint16_t kCountPort = kFifoBase + fifo::kCountLow;
constexpr std::uint16_t kFifoStatusPort = kFifoBase + fifo::kStatus;
constexpr std::uint16_t kScratchPort = kFifoBase + fifo::kScratch;

using Bytes = std::vector<std::uint8_t>;

// The card on a bus at its usual ports.
class FifoCardTest : public ::testing::Test {
 protected:
  FifoCardTest() { bus.attach({kFifoBase, fifo::kPortCount, Width::dword}, card); }

  std::uint32_t status() { return bus.read(kFifoStatusPort, Width::byte); }
  std::uint32_t count() { return bus.read(kCountPort, Width::word); }
  // Fills the FIFO to the brim with a counting pattern, four bytes at a time.
  void fill() {
    static_assert(FifoCard::kCapacity % 4 == 0);
    // Byte n of the stream is n mod 256.
    for (std::uint32_t i = 0; i < FifoCard::kCapacity / 4; ++i) {
      bus.write(kFifoDataPort, Width::dword, ((4 * i) & 0xFFu) * 0x01010101u + 0x03020100u);
    }
  }

  VirtualClock clock;
  Journal journal{clock};
  FifoCard card{&journal};
  PortBus bus{&journal};
};

struct Access {
  Width width;
  std::uint32_t value;
};

struct OrderCase {
  const char* name;
  std::vector<Access> writes;
  Bytes queued;
  std::vector<Access> reads;
};

const OrderCase kOrderCases[] = {
    {"bytes in, dword out", {{Width::byte, 0x11}, {Width::byte, 0x22}, {Width::byte, 0x33}, {Width::byte, 0x44}},
     {0x11, 0x22, 0x33, 0x44}, {{Width::dword, 0x44332211}}},
    {"dword in, bytes out", {{Width::dword, 0x44332211}}, {0x11, 0x22, 0x33, 0x44},
     {{Width::byte, 0x11}, {Width::byte, 0x22}, {Width::byte, 0x33}, {Width::byte, 0x44}}},
    {"words in, dword out", {{Width::word, 0x2211}, {Width::word, 0x4433}}, {0x11, 0x22, 0x33, 0x44},
     {{Width::dword, 0x44332211}}},
    {"mixed widths both ways", {{Width::dword, 0x44332211}, {Width::byte, 0x55}, {Width::word, 0x7766}},
     {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77},
     {{Width::word, 0x2211}, {Width::byte, 0x33}, {Width::dword, 0x77665544}}},
};

TEST_F(FifoCardTest, DataMovesAsManyBytesAsTheAccessIsWideLittleEndian) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(c.name);
    for (const Access& a : c.writes) bus.write(kFifoDataPort, a.width, a.value);
    EXPECT_EQ(card.contents(), c.queued);
    for (const Access& a : c.reads) EXPECT_EQ(bus.read(kFifoDataPort, a.width), a.value);
    EXPECT_EQ(card.size(), 0u);
  }
  EXPECT_EQ(status(), fifo::kStatusEmpty) << "no underflow on the way";
  EXPECT_TRUE(journal.entries().empty());
}

TEST_F(FifoCardTest, EveryDataLaneIsTheDataPort) {
  // Ports 1-3 take and give single bytes, and a word at port 2 moves two.
  bus.write(kFifoBase + 1, Width::byte, 0xA1);
  bus.write(kFifoBase + 2, Width::word, 0xB3B2);
  bus.write(kFifoBase + 3, Width::byte, 0xC4);
  EXPECT_EQ(card.contents(), (Bytes{0xA1, 0xB2, 0xB3, 0xC4}));
  EXPECT_EQ(bus.read(kFifoBase + 3, Width::byte), 0xA1u);
  EXPECT_EQ(bus.read(kFifoBase + 1, Width::word), 0xB3B2u);
  // A dword at port 2 spans two data lanes, then COUNT: its lanes are
  // handled lowest first, so COUNT already sees both bytes gone.
  bus.write(kFifoDataPort, Width::word, 0xE2E1);
  EXPECT_EQ(bus.read(kFifoBase + 2, Width::dword), 0x0001E1C4u);  // C4, E1, then a count of 1
  EXPECT_EQ(card.contents(), (Bytes{0xE2}));
}

TEST_F(FifoCardTest, ReadingPastTheEndGivesOnesAndSetsUnderflowOnce) {
  EXPECT_EQ(bus.read(kFifoDataPort, Width::dword), 0xFFFFFFFFu);
  EXPECT_EQ(status(), fifo::kStatusEmpty | fifo::kStatusUnderflow);
  bus.write(kFifoDataPort, Width::word, 0x2211);
  EXPECT_EQ(bus.read(kFifoDataPort, Width::dword), 0xFFFF2211u) << "the bytes that were there, then ones";
  EXPECT_EQ(journal.count("fifo.underflow"), 1u) << "noted only when the sticky bit goes up";

  bus.write(kFifoStatusPort, Width::byte, fifo::kStatusUnderflow);
  EXPECT_EQ(status(), fifo::kStatusEmpty);
  EXPECT_EQ(bus.read(kFifoDataPort, Width::byte), 0xFFu);
  EXPECT_EQ(journal.count("fifo.underflow"), 2u);
}

TEST_F(FifoCardTest, FullFifoDropsWhatDoesNotFitAndSetsOverflow) {
  // The longest block transfer, 65535 words, fits with room to spare.
  for (std::uint32_t i = 0; i < 65535; ++i) bus.write(kFifoDataPort, Width::word, i);
  EXPECT_EQ(card.size(), 131070u);
  EXPECT_EQ(status(), 0u);
  for (std::uint32_t i = 0; i < 65535; ++i) {
    if (bus.read(kFifoDataPort, Width::word) != i) FAIL() << "word " << i;
  }

  fill();
  EXPECT_EQ(card.size(), FifoCard::kCapacity);
  EXPECT_EQ(status(), fifo::kStatusFull);
  // Make room for two bytes only; the ring now wraps round its storage.
  EXPECT_EQ(bus.read(kFifoDataPort, Width::word), 0x0100u);
  bus.write(kFifoDataPort, Width::dword, 0xDDCCBBAAu);
  EXPECT_EQ(status(), fifo::kStatusFull | fifo::kStatusOverflow);
  bus.write(kFifoDataPort, Width::byte, 0xEE);
  EXPECT_EQ(journal.count("fifo.overflow"), 1u);

  const Bytes all = card.contents();
  ASSERT_EQ(all.size(), FifoCard::kCapacity);
  EXPECT_EQ(all.front(), 0x02u);
  EXPECT_EQ(Bytes(all.end() - 4, all.end()), (Bytes{0x02, 0x03, 0xAA, 0xBB}));  // the end of fill(), then AA BB

  bus.write(kFifoStatusPort, Width::byte, fifo::kStatusOverflow);
  EXPECT_EQ(status(), fifo::kStatusFull);

  // Drain it: the reads run round the end of the storage too.
  for (std::size_t i = 0; i < all.size(); i += 4) {
    std::uint32_t expected = 0;
    for (std::size_t k = 0; k < 4; ++k) expected |= std::uint32_t{all[i + k]} << (8 * k);
    if (bus.read(kFifoDataPort, Width::dword) != expected) FAIL() << "dword at byte " << i;
  }
  EXPECT_EQ(status(), fifo::kStatusEmpty);
}

TEST_F(FifoCardTest, CountSaturatesAndAnyWriteToItEmptiesTheFifo) {
  bus.write(kFifoDataPort, Width::dword, 0);
  bus.write(kFifoDataPort, Width::word, 0);
  EXPECT_EQ(count(), 6u);
  EXPECT_EQ(bus.read(kCountPort + 1, Width::byte), 0u);

  // Either byte of COUNT, any value; the sticky bits stay as they are.
  struct {
    const char* name;
    std::uint16_t port;
    Width width;
    std::uint32_t value;
  } const clears[] = {{"word at COUNT", kCountPort, Width::word, 0x1234},
                      {"zero to the high byte", kCountPort + 1, Width::byte, 0x00}};
  for (const auto& c : clears) {
    SCOPED_TRACE(c.name);
    bus.write(kFifoStatusPort, Width::byte, fifo::kStatusSticky);
    bus.write(c.port, c.width, c.value);
    EXPECT_EQ(card.size(), 0u);
    fill();
    EXPECT_EQ(count(), fifo::kCountMax);
    EXPECT_EQ(bus.read(kCountPort, Width::byte), 0xFFu);
    EXPECT_EQ(bus.read(kCountPort + 1, Width::byte), 0xFFu);
    bus.write(kFifoDataPort, Width::byte, 0x42);
    bus.write(c.port, c.width, c.value);
    EXPECT_EQ(card.size(), 0u);
    EXPECT_EQ(status(), fifo::kStatusEmpty | fifo::kStatusOverflow);
  }
}

TEST_F(FifoCardTest, StatusStickyBitsClearOnlyByWritingOnes) {
  bus.read(kFifoDataPort, Width::byte);
  fill();
  bus.write(kFifoDataPort, Width::byte, 0);
  EXPECT_EQ(status(), fifo::kStatusFull | fifo::kStatusOverflow | fifo::kStatusUnderflow);

  struct {
    std::uint8_t written;
    std::uint32_t after;
  } const steps[] = {
      {0x00, fifo::kStatusFull | fifo::kStatusSticky},
      {fifo::kStatusEmpty | fifo::kStatusFull | 0xF0,
       fifo::kStatusFull | fifo::kStatusSticky},  // live and unused bits ignore writes
      {fifo::kStatusOverflow, fifo::kStatusFull | fifo::kStatusUnderflow},
      {fifo::kStatusUnderflow, fifo::kStatusFull},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(static_cast<unsigned>(s.written));
    bus.write(kFifoStatusPort, Width::byte, s.written);
    EXPECT_EQ(status(), s.after);
  }
  EXPECT_EQ(card.size(), FifoCard::kCapacity);
}

TEST_F(FifoCardTest, ScratchHoldsAByteAndTouchesNothingElse) {
  bus.write(kFifoDataPort, Width::byte, 0x42);
  for (const std::uint32_t value : {0x00u, 0xA5u, 0xFFu}) {
    SCOPED_TRACE(value);
    bus.write(kScratchPort, Width::byte, value);
    EXPECT_EQ(bus.read(kScratchPort, Width::byte), value);
  }
  EXPECT_EQ(card.contents(), (Bytes{0x42}));
  EXPECT_EQ(status(), 0u);
  // COUNT, STATUS and SCRATCH in one dword.
  EXPECT_EQ(bus.read(kCountPort, Width::dword), 0xFF000001u);
  // A dword at port 6 runs past the card: the bus splits it, and the two
  // ports beyond read as nobody's.
  EXPECT_EQ(bus.read(kFifoStatusPort, Width::dword), 0xFFFFFF00u);
}

TEST_F(FifoCardTest, ResetRestoresThePowerOnState) {
  fill();
  bus.read(kFifoDataPort, Width::word);
  bus.write(kFifoDataPort, Width::dword, 0);
  bus.write(kScratchPort, Width::byte, 0x5A);
  ASSERT_NE(card.state(), FifoCard{}.state());
  bus.reset_devices();
  EXPECT_EQ(card.state(), FifoCard{}.state());
  EXPECT_EQ(status(), fifo::kStatusEmpty);
  EXPECT_EQ(count(), 0u);
}

TEST(FifoCardState, EqualWhenTheSameBytesWaitWhereverTheySitInStorage) {
  FifoCard a;
  FifoCard b;
  a.write(fifo::kData, Width::dword, 0x04030201u);
  a.read(fifo::kData, Width::word);
  b.write(fifo::kData, Width::word, 0x0403u);
  EXPECT_EQ(a.state(), b.state());
  b.write(fifo::kData, Width::byte, 0x05);
  EXPECT_NE(a.state(), b.state());
}

}  // namespace
}  // namespace korlix::machine
