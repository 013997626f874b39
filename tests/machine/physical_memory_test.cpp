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
