#include <gtest/gtest.h>

#include <csignal>
#include <csetjmp>

#include <korlix/machine/bios_data_area.h>
#include <korlix/machine/physical_memory.h>

namespace korlix::machine {
namespace {

TEST(PhysicalMemory, ViewsAliasTheMachinesMemoryBelow4GiB) {
  PhysicalMemory memory;
  set_lpt_table(memory, {0x378, 0x278, 0});
  auto view = memory.map(bios_data_area::kLptTable, bios_data_area::kLptTableSize);
  ASSERT_TRUE(view.has_value());
  EXPECT_LT(std::uint64_t{view->address()} + view->length(), std::uint64_t{1} << 32);
  const auto* table = reinterpret_cast<const std::uint16_t*>(view->address());
  EXPECT_EQ(table[0], 0x378);
  EXPECT_EQ(table[1], 0x278);
  // A change the machine makes shows through the view at once.
  set_lpt_table(memory, {0x3BC, 0, 0});
  EXPECT_EQ(table[0], 0x3BC);
  EXPECT_EQ(lpt_table(memory), (LptTable{0x3BC, 0, 0}));
}

// The host maps whole pages (64 KiB on Windows), yet a view of the BIOS data
// area shows that area and nothing more: the interrupt vector table below it
// and whatever lies above read as zeros through it, while the machine keeps
// its own bytes there.
TEST(PhysicalMemory, AViewShowsTheBiosDataAreaAndNothingElseOfItsPage) {
  PhysicalMemory memory;
  for (std::uint32_t a = 0; a < 0x1000; ++a) memory.write8(a, static_cast<std::uint8_t>(0xA0 | (a & 0x0F) | 1));
  auto view = memory.map(0x400, 0x100);
  ASSERT_TRUE(view.has_value());
  const auto* area = reinterpret_cast<const std::uint8_t*>(view->address());
  const std::uint8_t* page = area - 0x400;  // the page the view lies in
  for (std::uint32_t a = 0; a < 0x1000; ++a) {
    const bool bios_data = a >= 0x400 && a < 0x500;
    ASSERT_EQ(page[a], bios_data ? memory.read8(a) : 0) << std::hex << a;
    ASSERT_NE(memory.read8(a), 0) << "the machine keeps its own bytes at " << std::hex << a;
  }
  memory.write8(0x4FF, 0x5A);
  EXPECT_EQ(area[0xFF], 0x5A);
}

TEST(PhysicalMemory, RangesOutsideMemoryCannotBeMapped) {
  PhysicalMemory memory;
  EXPECT_FALSE(memory.map(0x408, 0).has_value());
  EXPECT_FALSE(memory.map(PhysicalMemory::kSize, 1).has_value());
  EXPECT_FALSE(memory.map(PhysicalMemory::kSize - 2, 4).has_value());
  EXPECT_FALSE(memory.map(0xFFFFFFFFu, 2).has_value());
  EXPECT_TRUE(memory.map(PhysicalMemory::kSize - 4, 4).has_value());
}

TEST(PhysicalMemory, MovedViewReleasesOnce) {
  PhysicalMemory memory;
  auto view = memory.map(0x400, 0x100);
  ASSERT_TRUE(view.has_value());
  MappedView moved = std::move(*view);
  EXPECT_FALSE(static_cast<bool>(*view));
  EXPECT_TRUE(static_cast<bool>(moved));
  MappedView other;
  other = std::move(moved);
  EXPECT_TRUE(static_cast<bool>(other));
}

}  // namespace
}  // namespace korlix::machine
