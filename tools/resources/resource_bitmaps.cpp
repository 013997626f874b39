// Bitmaps and icons as resources: a BITMAPINFOHEADER, its colour table and
// its bits; an icon group's directory of images.
#include <korlix/resources/resources.h>

#include "byte_cursor.h"

namespace korlix::resources {
namespace {

using ResourceCursor = detail::ByteCursor<EResourceError>;

// The smallest header accepted; a larger header_size is allowed, and its extra fields are skipped
// unread.
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBiBitfields = 3;
// Compression values 0 to 3 pass; anything above is rejected.
constexpr std::uint32_t kLastCompression = kBiBitfields;
// Larger pictures are no palette glyph or icon; the bound also keeps the size
// arithmetic far from overflow.
constexpr std::int64_t kMaxDimension = 1 << 16;

// Each row is padded to a multiple of 32 bits: a width of 10 at 4 bits gives (40 + 31) / 32 * 4 =
// 8 bytes.
std::uint64_t row_bytes(std::uint64_t width, std::uint64_t bit_count) { return (width * bit_count + 31) / 32 * 4; }

bool valid_bit_count(std::uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Reads the header and the colour table; leaves the cursor on the bits.
BitmapHeader read_header(ResourceCursor& cursor) {
  BitmapHeader header;
  header.header_size = cursor.u32();
  if (header.header_size < kInfoHeaderSize) cursor.fail("not a BITMAPINFOHEADER");
  header.width = static_cast<std::int32_t>(cursor.u32());
  header.height = static_cast<std::int32_t>(cursor.u32());
  header.planes = cursor.u16();
  header.bit_count = cursor.u16();
  header.compression = cursor.u32();
  cursor.skip(4 + 4 + 4);  // image size, resolution
  header.colours_used = cursor.u32();
  // Rewinding and skipping header_size passes over any fields beyond the 40 read here, so the
  // colour table is found after a larger header too.
  cursor.seek(0);
  cursor.skip(header.header_size);

  if (header.width <= 0 || header.width > kMaxDimension) cursor.fail("bad width");
  if (header.height == 0 || header.height > kMaxDimension || header.height < -kMaxDimension) cursor.fail("bad height");
  if (header.planes != 1) cursor.fail("planes must be 1");
  if (!valid_bit_count(header.bit_count)) cursor.fail("bad bit count");
  if (header.compression > kLastCompression) cursor.fail("unknown compression");
  // With BI_BITFIELDS and a bare 40-byte header, three 4-byte colour masks follow the header and
  // come before the colour table.
  if (header.compression == kBiBitfields && header.header_size == kInfoHeaderSize) cursor.skip(3 * 4);

  // For 1 to 8 bits the table holds at most 2^bit_count entries; for more bits it holds at most
  // 256. With 4 bits and colours_used 0, all 16 entries are read, but with 16 or more bits and
  // colours_used 0 there is no table.
  const std::uint64_t table_max = header.bit_count <= 8 ? (1u << header.bit_count) : 256;
  if (header.colours_used > table_max) cursor.fail("colour table too long");
  header.palette_entries =
      header.colours_used != 0 || header.bit_count > 8 ? header.colours_used : static_cast<std::uint32_t>(table_max);
  header.palette = cursor.bytes(std::uint64_t{header.palette_entries} * 4);
  return header;
}

}  // namespace

BitmapHeader decode_bitmap(std::span<const std::uint8_t> data) {
  ResourceCursor cursor(data, "bitmap");
  BitmapHeader header = read_header(cursor);
  // A negative height marks top-down rows, so its magnitude is the row count: width 10, 4 bits and
  // height -20 need 8 * 20 = 160 bytes of bits.
  if (header.compression == kBiRgb || header.compression == kBiBitfields) {
    const std::uint64_t rows =
        static_cast<std::uint64_t>(header.height < 0 ? -std::int64_t{header.height} : header.height);
    header.pixels = cursor.bytes(row_bytes(static_cast<std::uint64_t>(header.width), header.bit_count) * rows);
  } else {
    // Run-length encoded bits have no size of their own to check against.
    if (cursor.at_end()) cursor.fail("no bits");
    header.pixels = cursor.bytes(cursor.remaining());
  }
  return header;
}

BitmapHeader decode_icon_image(std::span<const std::uint8_t> data) {
  ResourceCursor cursor(data, "icon image");
  BitmapHeader header = read_header(cursor);
  if (header.compression != kBiRgb) cursor.fail("icon image not BI_RGB");
  // An icon's height counts both the colour image and the 1-bit mask, so it must be positive and
  // even. A height of 64 becomes 32 rows.
  if (header.height < 0 || header.height % 2 != 0) cursor.fail("icon height must count image and mask");
  header.height /= 2;
  const auto width = static_cast<std::uint64_t>(header.width);
  const auto rows = static_cast<std::uint64_t>(header.height);
  // For a 32x32 image at 32 bits, this takes 128 * 32 = 4096 bytes of colour, then 4 * 32 = 128
  // bytes of mask.
  header.pixels = cursor.bytes(row_bytes(width, header.bit_count) * rows);
  header.mask = cursor.bytes(row_bytes(width, 1) * rows);
  return header;
}

std::vector<IconGroupEntry> decode_icon_group(std::span<const std::uint8_t> data) {
  constexpr std::uint64_t kDirectorySize = 6;
  constexpr std::uint64_t kEntrySize = 14;
  constexpr std::uint16_t kIconType = 1;
  ResourceCursor cursor(data, "icon group");
  if (cursor.u16() != 0) cursor.fail("reserved word not zero");
  if (cursor.u16() != kIconType) cursor.fail("not an icon group");
  const std::uint16_t count = cursor.u16();
  if (count == 0) cursor.fail("no icons");
  // The 6-byte directory and 14 bytes per entry are checked before the reserve, so a crafted count
  // cannot set aside entries that the data cannot hold.
  if (kDirectorySize + count * kEntrySize > data.size()) cursor.fail("entries past the end");
  std::vector<IconGroupEntry> entries;
  entries.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    IconGroupEntry entry;
    const std::uint8_t width = cursor.u8();
    const std::uint8_t height = cursor.u8();
    // A stored width or height of 0 stands for 256.
    entry.width = width == 0 ? 256 : width;
    entry.height = height == 0 ? 256 : height;
    entry.colour_count = cursor.u8();
    cursor.skip(1);  // reserved
    entry.planes = cursor.u16();
    entry.bit_count = cursor.u16();
    entry.bytes = cursor.u32();
    entry.icon_id = cursor.u16();
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace korlix::resources
