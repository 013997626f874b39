/*
 * Checks how the port bus routes accesses. Ports no device claims read back all ones, and the
 * journal records them byte by byte. A device attached as byte-wide gets a wider access split into
 * byte accesses at rising offsets, low byte first. A wider device gets the whole access, and its
 * read is masked to the access width. Attach refuses ranges that overlap a claimed one or run past
 * the last port. Recorder logs every access it receives.
 */
#include <gtest/gtest.h>

#include <map>

#include <korlix/machine/clock.h>
#include <korlix/machine/journal.h>
#include <korlix/machine/port_bus.h>

namespace korlix::machine {
namespace {

// A register file that remembers each access it sees.
class Recorder final : public PortDevice {
 public:
  std::string_view name() const noexcept override { return "recorder"; }
  std::uint32_t read(std::uint16_t offset, Width width) override {
    accesses.push_back({offset, width, false, 0});
    // A byte read returns the stored byte; through the map's operator[], an offset never written
    // reads 0. A wider read returns a fixed pattern, so any masking by the bus shows in the
    // result.
    return width == Width::byte ? bytes[offset] : 0xA5A5A5A5u;
  }
  void write(std::uint16_t offset, Width width, std::uint32_t value) override {
    accesses.push_back({offset, width, true, value});
    if (width == Width::byte) bytes[offset] = static_cast<std::uint8_t>(value);
  }
  void reset() override { bytes.clear(); }

  struct Access {
    std::uint16_t offset;
    Width width;
    bool write;
    std::uint32_t value;
  };
  std::vector<Access> accesses;
  std::map<std::uint16_t, std::uint8_t> bytes;
};

TEST(PortBus, UnclaimedPortsReadAllOnesAndAreJournaled) {
  VirtualClock clock;
  Journal journal(clock);
  PortBus bus(&journal);
  EXPECT_EQ(bus.read(0x300, Width::byte), 0xFFu);
  EXPECT_EQ(bus.read(0x300, Width::word), 0xFFFFu);
  EXPECT_EQ(bus.read(0xFFFF, Width::dword), 0xFFFFFFFFu);
  bus.write(0x300, Width::byte, 0x12);
  // Unclaimed accesses are journaled once per byte: the byte, word and doubleword reads add 1, 2
  // and 4, giving 7.
  EXPECT_EQ(journal.count("unclaimed read"), 1u + 2u + 4u);
  EXPECT_EQ(journal.count("unclaimed write"), 1u);
}

TEST(PortBus, ByteDeviceSeesWideAccessesAsConsecutiveBytes) {
  PortBus bus;
  Recorder dev;
  bus.attach({0x70, 2, Width::byte}, dev);
  bus.write(0x70, Width::word, 0xBEEF);
  ASSERT_EQ(dev.accesses.size(), 2u);
  EXPECT_EQ(dev.accesses[0].offset, 0);
  // The word 0xBEEF arrives as 0xEF at offset 0, then 0xBE at offset 1.
  EXPECT_EQ(dev.accesses[0].value, 0xEFu);
  EXPECT_EQ(dev.accesses[1].offset, 1);
  EXPECT_EQ(dev.accesses[1].value, 0xBEu);
  // A 32-bit read spans the device and two unclaimed ports.
  EXPECT_EQ(bus.read(0x70, Width::dword), 0xFFFFBEEFu);
}

TEST(PortBus, WideDeviceGetsTheWholeAccess) {
  PortBus bus;
  Recorder dev;
  bus.attach({0x1F0, 8, Width::dword}, dev);
  EXPECT_EQ(bus.read(0x1F0, Width::word), 0xA5A5u);  // masked to the width
  bus.write(0x1F0, Width::dword, 0x12345678u);
  // The word read is accesses[0]; the doubleword write is accesses[1].
  ASSERT_EQ(dev.accesses.size(), 2u);
  EXPECT_EQ(dev.accesses[1].width, Width::dword);
  EXPECT_EQ(dev.accesses[1].value, 0x12345678u);
}

TEST(PortBus, OverlappingRangesAreRefused) {
  PortBus bus;
  Recorder a;
  Recorder b;
  bus.attach({0x378, 3, Width::byte}, a);
  // Range 0x378–0x37A takes its last port, 0x37A.
  EXPECT_THROW(bus.attach({0x37A, 2, Width::byte}, b), std::invalid_argument);
  // From 0xFFFF, two ports would pass the end of the port space.
  EXPECT_THROW(bus.attach({0xFFFF, 2, Width::byte}, b), std::invalid_argument);
  // 0x37B adjoins a's range without sharing a port.
  EXPECT_NO_THROW(bus.attach({0x37B, 1, Width::byte}, b));
  bus.detach(a);
  EXPECT_EQ(bus.device_at(0x378), nullptr);
  EXPECT_EQ(bus.device_at(0x37B), &b);
}

}  // namespace
}  // namespace korlix::machine
