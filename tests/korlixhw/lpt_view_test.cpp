// The LPT table the component sees, from the firmware's table and the
// ports the driver found.

#include <gtest/gtest.h>

#include <vector>

#include <korlix/korlixhw/lpt_view.h>

namespace korlix::korlixhw {
namespace {

// One case: the firmware's three LPT words, the ports the driver found as base and extended pairs,
// and the three words the view should give.
struct ViewCase {
  const char* name;
  LptWords firmware;
  std::vector<ParallelPortFound> found;
  LptWords view;
};

// Per these cases, nonzero firmware entries stay, found bases not already listed fill empty
// entries in found order, and the rest are dropped. For example, {0, 0x278, 0} with 0x278, 0xD010
// and 0xE000 found gives {0xD010, 0x278, 0xE000}.
const ViewCase kCases[] = {
    {"a BIOS that lists its ports: as ever", {0x378, 0x278, 0}, {{0x378, 0x778}, {0x278, 0}}, {0x378, 0x278, 0}},
    {"today's PC: the card is LPT1", {0, 0, 0}, {{0xD010, 0xD000}}, {0xD010, 0, 0}},
    {"a card beside the board's port", {0x378, 0, 0}, {{0x378, 0}, {0xD010, 0xD000}}, {0x378, 0xD010, 0}},
    {"an empty first entry filled, the second kept", {0, 0x278, 0}, {{0x278, 0}, {0xD010, 0}, {0xE000, 0}},
     {0xD010, 0x278, 0xE000}},
    {"more ports than empty entries", {0x3BC, 0, 0}, {{0xD010, 0}, {0xE000, 0}, {0xE800, 0}},
     {0x3BC, 0xD010, 0xE000}},
    {"nothing found, nothing listed", {0, 0, 0}, {}, {0, 0, 0}},
};

TEST(LptView, KeepsTheFirmwaresEntriesAndFillsTheEmptyOnesInOrder) {
  for (const ViewCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lpt_view(c.firmware, c.found), c.view);
  }
}

}  // namespace
}  // namespace korlix::korlixhw
