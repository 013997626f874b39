#include <korlix/host/port_ranges.h>

#include <gtest/gtest.h>

#include <vector>

namespace korlix::host {
namespace {

TEST(PortRanges, TakesRangesWithTheirBaseWrittenOutAndRefusesAnythingElseWhole) {
  struct Case {
    const char* text;
    bool ok;
    const char* described;  // after adding to an empty set
  } const cases[] = {
      {"0x300-0x31F", true, "0x300-0x31F"},
      {"300h-31fh", true, "0x300-0x31F"},
      // A bare number could be read in either base: refused, never guessed.
      {"300-31f", false, "none"},
      {"100", false, "none"},
      {"0x100,100", false, "none"},
      {" 0x378 , 0x379,0x37A ", true, "0x378-0x37A"},
      {"0xD010-0xD017,0x300", true, "0x300, 0xD010-0xD017"},
      {"0x300-0x310,0x308-0x320", true, "0x300-0x320"},
      {"ALL", true, "all"},
      {"0xFFFF", true, "0xFFFF"},
      {"", false, "none"},
      {",,", false, "none"},
      {"0x300-", false, "none"},
      {"0x310-0x300", false, "none"},
      {"0x10000", false, "none"},
      {"0x300,lpt1", false, "none"},
      {"-0x300", false, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PortRanges ranges;
    const auto problem = ranges.add(c.text);
    EXPECT_EQ(!problem.has_value(), c.ok) << problem.value_or("");
    EXPECT_EQ(ranges.describe(), c.described);
  }
}

TEST(PortRanges, AllowsOnlyAccessesWhollyInside) {
  PortRanges ranges;
  ASSERT_FALSE(ranges.add("0x378-0x37A,0xFFFE-0xFFFF"));
  EXPECT_TRUE(ranges.allows(0x378));
  EXPECT_TRUE(ranges.allows(0x378, 3));
  EXPECT_FALSE(ranges.allows(0x379, 4));   // runs past the range
  EXPECT_FALSE(ranges.allows(0x377, 2));   // starts before it
  EXPECT_FALSE(ranges.allows(0x378, 0));
  EXPECT_TRUE(ranges.allows(0xFFFE, 2));
  EXPECT_FALSE(ranges.allows(0xFFFF, 2));  // past the I/O space
  ranges.allow_all();
  EXPECT_TRUE(ranges.allows(0x80, 4));
  EXPECT_FALSE(ranges.allows(0xFFFF, 2));
}

TEST(PortRanges, DefaultsAreTheDevicesTheComponentKnows) {
  const PortRanges ranges = PortRanges::defaults({0x378, 0, 0xFFFE});
  EXPECT_EQ(ranges.describe(), "0x060, 0x064, 0x070-0x071, 0x170-0x177, 0x1F0-0x1F7, 0x376, 0x378-0x37A, 0x3F6");
  EXPECT_FALSE(ranges.allows(0x80));
  EXPECT_FALSE(ranges.all());
}

TEST(PortRanges, DefaultsLeaveOutTheAtaChannelsTheKernelDrives) {
  struct Case {
    std::vector<std::uint16_t> kernel_channels;
    const char* ports;
  };
  const Case cases[] = {
      {{0x1F0}, "0x060, 0x064, 0x070-0x071, 0x170-0x177, 0x376, 0x378-0x37A"},
      {{0x170}, "0x060, 0x064, 0x070-0x071, 0x1F0-0x1F7, 0x378-0x37A, 0x3F6"},
      {{0x170, 0x1F0}, "0x060, 0x064, 0x070-0x071, 0x378-0x37A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ports);
    EXPECT_EQ(PortRanges::defaults({0x378, 0, 0}, c.kernel_channels).describe(), c.ports);
  }
}

TEST(PortRanges, BoundsHowManySeparateRanges) {
  PortRanges ranges;
  std::string text;
  for (std::size_t i = 0; i <= PortRanges::kMaxSpans; ++i) text += (i ? "," : "") + std::to_string(0x1000 + 2 * i);
  EXPECT_TRUE(ranges.add(text).has_value());
  EXPECT_EQ(ranges.describe(), "none");
}

}  // namespace
}  // namespace korlix::host
