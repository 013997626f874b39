// Bitmap, icon image and icon group decoding: the pictures in the source
// tree read back, and bad headers refused.
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <korlix/resources/binary_image.h>
#include <korlix/base/little_endian.h>
#include <korlix/resources/resources.h>

#include "assets.h"
#include "hostile_input.h"
#include "package_assets.h"

namespace korlix::resources {
namespace {

using testing::asset;
using base::store_le16;
using base::store_le32;

using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;
using Bad = testing::BadInput<Bytes>;

// The palette bitmap as its resource holds it: the file without its header.
Bytes glyph() {
  // A bitmap file opens with a 14-byte file header. The resource holds only what follows it,
  // beginning with the BITMAPINFOHEADER.
  const Bytes bmp = asset("tkorlix.bmp");
  return {bmp.begin() + 14, bmp.end()};
}

// The icon file's one image, and its group directory.
Bytes icon_image() {
  // Offset 22 is the 6-byte icon directory header plus its single 16-byte entry, so the image's
  // own header comes first.
  const Bytes ico = asset("mainicon.ico");
  return {ico.begin() + 22, ico.end()};
}

Bytes icon_group() {
  const resgen::AssetFile ico{"mainicon.ico", asset("mainicon.ico")};
  // The group comes from split_icon with id 1, which is why its entry reports icon_id 1 below.
  return resgen::split_icon(ico, 1).group;
}

TEST(Bitmap, TopDownBitmapsCountTheirRowsTheSame) {
  Bytes bytes = glyph();
  // Offset 8 is the height. A negative height marks rows stored top down, and the pixel data stays
  // 12 bytes by 24 rows, the same as bottom up.
  store_le32(bytes, 8, static_cast<std::uint32_t>(-24));
  const BitmapHeader header = decode_bitmap(bytes);
  EXPECT_EQ(header.height, -24);
  EXPECT_EQ(header.pixels.size(), 12u * 24u);
}

TEST(Bitmap, ColoursUsedShortensTheTable) {
  Bytes bytes = glyph();
  // Offset 32 is the colour count. The palette begins at byte 40 with 4 bytes an entry, so erasing
  // from 40+8 to 40+64 keeps 2 entries and drops 14, leaving 8 palette bytes.
  store_le32(bytes, 32, 2);
  bytes.erase(bytes.begin() + 40 + 8, bytes.begin() + 40 + 64);
  const BitmapHeader header = decode_bitmap(bytes);
  EXPECT_EQ(header.colours_used, 2u);
  EXPECT_EQ(header.palette_entries, 2u);
  EXPECT_EQ(header.palette.size(), 8u);
  EXPECT_EQ(header.pixels.size(), 12u * 24u);
}

// Each case changes one field of an intact glyph: offset 0 holds the header size, 4 the width, 8
// the height, 12 the planes, 14 the bit count, 16 the compression and 32 the colour count.
// Seventeen colours cannot fit in four bits, which allow 16. Resizing to 40+30 bytes ends the data
// inside the colour table.
const Bad kBadBitmaps[] = {
    {"empty", [](Bytes& b) { b.clear(); }, "truncated"},
    {"core header", [](Bytes& b) { store_le32(b, 0, 12); }, "not a BITMAPINFOHEADER"},
    {"header longer than the data", [](Bytes& b) { store_le32(b, 0, 1000); }, "truncated"},
    {"zero width", [](Bytes& b) { store_le32(b, 4, 0); }, "bad width"},
    {"negative width", [](Bytes& b) { store_le32(b, 4, static_cast<std::uint32_t>(-24)); }, "bad width"},
    {"huge width", [](Bytes& b) { store_le32(b, 4, 0x7FFFFFFF); }, "bad width"},
    {"zero height", [](Bytes& b) { store_le32(b, 8, 0); }, "bad height"},
    {"most negative height", [](Bytes& b) { store_le32(b, 8, 0x80000000); }, "bad height"},
    {"two planes", [](Bytes& b) { store_le16(b, 12, 2); }, "planes"},
    {"three bits per pixel", [](Bytes& b) { store_le16(b, 14, 3); }, "bad bit count"},
    {"unknown compression", [](Bytes& b) { store_le32(b, 16, 7); }, "unknown compression"},
    {"seventeen colours in four bits", [](Bytes& b) { store_le32(b, 32, 17); }, "colour table too long"},
    {"colour count near 4 GiB", [](Bytes& b) { store_le32(b, 32, 0xFFFFFFFF); }, "colour table too long"},
    {"pixels one byte short", [](Bytes& b) { b.pop_back(); }, "truncated"},
    {"wider than its pixels", [](Bytes& b) { store_le32(b, 4, 25); }, "truncated"},
    {"colour table cut", [](Bytes& b) { b.resize(40 + 30); }, "truncated"},
};

class BadBitmap : public ::testing::TestWithParam<Bad> {};
TEST_P(BadBitmap, IsRefused) { expect_refused(glyph(), GetParam(), decode_bitmap); }
INSTANTIATE_TEST_SUITE_P(Cases, BadBitmap, ::testing::ValuesIn(kBadBitmaps), testing::NameOf<Bad>);

TEST(IconImage, HalvesTheHeightAndFindsTheMask) {
  const Bytes image = icon_image();  // the header's spans point into it
  const BitmapHeader header = decode_icon_image(image);
  // The stored height counts the colour rows and the mask rows together, and the decoder halves it
  // to 32. The pixels take 16 bytes a row at 4 bits for 32 pixels. The 1-bit mask takes 4 bytes a
  // row, 128 in all, which is what the "no mask" case below cuts off.
  EXPECT_EQ(header.width, 32);
  EXPECT_EQ(header.height, 32);
  EXPECT_EQ(header.pixels.size(), 16u * 32u);
  ASSERT_EQ(header.mask.size(), 4u * 32u);
  // The corners are background, masked out; the chip's middle is not.
  EXPECT_EQ(header.mask[0] & 0x80, 0x80);
  EXPECT_EQ(header.mask[16 * 4 + 2], 0x00);
}

// For an icon, an odd height cannot be halved and a top-down height is refused, even though a
// plain bitmap accepts one.
const Bad kBadIconImages[] = {
    {"odd height", [](Bytes& b) { store_le32(b, 8, 63); }, "icon height"},
    {"top-down", [](Bytes& b) { store_le32(b, 8, static_cast<std::uint32_t>(-64)); }, "icon height"},
    {"run-length encoded", [](Bytes& b) { store_le32(b, 16, 2); }, "not BI_RGB"},
    {"mask one byte short", [](Bytes& b) { b.pop_back(); }, "truncated"},
    {"no mask", [](Bytes& b) { b.resize(b.size() - 128); }, "truncated"},
};

class BadIconImage : public ::testing::TestWithParam<Bad> {};
TEST_P(BadIconImage, IsRefused) { expect_refused(icon_image(), GetParam(), decode_icon_image); }
INSTANTIATE_TEST_SUITE_P(Cases, BadIconImage, ::testing::ValuesIn(kBadIconImages), testing::NameOf<Bad>);

TEST(IconGroup, ZeroBytesMeanTwoHundredFiftySix) {
  Bytes group = icon_group();
  // Bytes 6 and 7 are the first entry's width and height, right after the 6-byte group header. A 0
  // in either means 256.
  group[6] = 0;
  group[7] = 0;
  const std::vector<IconGroupEntry> entries = decode_icon_group(group);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].width, 256);
  EXPECT_EQ(entries[0].height, 256);
  EXPECT_EQ(entries[0].icon_id, 1);
  // 744 bytes are 40 of header, 64 of palette, 512 of pixels and 128 of mask.
  EXPECT_EQ(entries[0].bytes, 744u);
}

// Offset 0 is the reserved word, offset 2 the type (1 for icons, 2 for cursors) and offset 4 the
// count of entries.
const Bad kBadIconGroups[] = {
    {"empty", [](Bytes& b) { b.clear(); }, "truncated"},
    {"reserved word set", [](Bytes& b) { store_le16(b, 0, 1); }, "reserved"},
    {"a cursor group", [](Bytes& b) { store_le16(b, 2, 2); }, "not an icon group"},
    {"no icons", [](Bytes& b) { store_le16(b, 4, 0); }, "no icons"},
    {"two icons, one entry", [](Bytes& b) { store_le16(b, 4, 2); }, "entries past the end"},
    {"65535 icons", [](Bytes& b) { store_le16(b, 4, 0xFFFF); }, "entries past the end"},
    {"entry cut short", [](Bytes& b) { b.pop_back(); }, "entries past the end"},
};

class BadIconGroup : public ::testing::TestWithParam<Bad> {};
TEST_P(BadIconGroup, IsRefused) { expect_refused(icon_group(), GetParam(), decode_icon_group); }
INSTANTIATE_TEST_SUITE_P(Cases, BadIconGroup, ::testing::ValuesIn(kBadIconGroups), testing::NameOf<Bad>);

TEST(Bitmap, HostileCopiesFailCleanly) {
  // Each decoder gets its own valid input to spoil.
  testing::sweep(glyph(), decode_bitmap);
  testing::sweep(icon_image(), decode_icon_image);
  testing::sweep(icon_group(), decode_icon_group);
}

}  // namespace
}  // namespace korlix::resources
