/*
 * Draws the two pictures from text art and encodes them as 4-bit BMP and ICO files. Each character
 * of the art picks a palette index, and '.' also marks the pixel transparent. draw turns the art
 * into a Picture stored top row first. append_dib writes the info header, palette and bottom-up
 * pixel rows that both encoders share. encode_bmp puts a file header in front of that, and
 * encode_ico adds an AND mask after the colour rows and a one-entry icon directory before them.
 */
#include "pictures.h"

#include <span>
#include <stdexcept>
#include <string_view>

#include <korlix/base/little_endian_writer.h>

namespace korlix::resgen {
namespace {

using base::append_le16;
using base::append_le32;

// These are indices into kVgaPalette, not colours: the pixel data stores the numbers, and the
// palette table supplies their RGB values.
constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kOlive = 3;
constexpr std::uint8_t kSilver = 7;
constexpr std::uint8_t kGrey = 8;
constexpr std::uint8_t kYellow = 11;
constexpr std::uint8_t kWhite = 15;

// '.' is the background: the glyph's transparent colour, the icon's mask.
constexpr std::array<std::string_view, 24> kGlyphArt = {
    "........................",
    "........................",
    "........................",
    "...wg..wg..wg..wg..wg...",
    "...wg..wg..wg..wg..wg...",
    "...wg..wg..wg..wg..wg...",
    "..gggggggggggggggggggg..",
    "..gkkkkkkkkkkkkkkkkkkg..",
    "..gkWkkkyykkkkyykkkkkg..",
    "..gkkkkkyykkkyykkkkkkg..",
    "..gkkkkkyykkyykkkkkkkg..",
    "...gkkkkyyyyykkkkkkkkg..",
    "...gkkkkyyyyykkkkkkkkg..",
    "..gkkkkkyykkyykkkkkkkg..",
    "..gkkkkkyykkkyykkkkkkg..",
    "..gkkkkkyykkkkyykkkkkg..",
    "..gkkkkkkkkkkkkkkkkkkg..",
    "..gggggggggggggggggggg..",
    "...wg..wg..wg..wg..wg...",
    "...wg..wg..wg..wg..wg...",
    "...wg..wg..wg..wg..wg...",
    "........................",
    "........................",
    "........................",
};

// As with the glyph, every row must be as long as the array has rows.
constexpr std::array<std::string_view, 32> kIconArt = {
    "................................",
    "................................",
    "................................",
    "................................",
    "...wg..wg..wg..wg..wg..wg..wg...",
    "...wg..wg..wg..wg..wg..wg..wg...",
    "...wg..wg..wg..wg..wg..wg..wg...",
    "...wg..wg..wg..wg..wg..wg..wg...",
    ".gggggggggggggggggggggggggggggg.",
    ".gkkkkkkkkkkkkkkkkkkkkkkkkkkkkg.",
    ".gkkWWkkkkkkkkkkkkkkkkkkkkkkkkg.",
    ".gkkWWkkkkkyykkkkkkyykkkkkkkkkg.",
    ".gkkkkkkkkkyykkkkkyykkkkkkkkkkg.",
    ".gkkkkkkkkkyykkkkyykkkkkkkkkkkg.",
    "..gkkkkkkkkyykkkyykkkkkkkkkkkkg.",
    "..gkkkkkkkkyyyyyykkkkkkkkkkkkkg.",
    "..gkkkkkkkkyyyyyykkkkkkkkkkkkkg.",
    "..gkkkkkkkkyykkkyykkkkkkkkkkkkg.",
    ".gkkkkkkkkkyykkkkyykkkkkkkkkkkg.",
    ".gkkkkkkkkkyykkkkkyykkkkkkkkkkg.",
    ".gkkkkkkkkkyykkkkkkyykkkkkkkkkg.",
    ".gkkkkkkkkkkkkkkkkkkkkkkkkkkkkg.",
    ".gkkkkkkkkkkkkkkkkkkkkkkkkkkkkg.",
    ".gggggggggggggggggggggggggggggg.",
    "...wg..wg..wg..wg..wg..wg..wg...",
    "...wg..wg..wg..wg..wg..wg..wg...",
    "...wg..wg..wg..wg..wg..wg..wg...",
    "...wg..wg..wg..wg..wg..wg..wg...",
    "................................",
    "................................",
    "................................",
    "................................",
};

// consteval makes the check run at compile time, so a row of the wrong length stops the build
// instead of producing a skewed picture.
template <std::size_t Rows>
consteval bool square(const std::array<std::string_view, Rows>& art) {
  for (std::string_view row : art) {
    if (row.size() != Rows) return false;
  }
  return true;
}
static_assert(square(kGlyphArt) && square(kIconArt), "every row of a picture as long as the picture is high");

// The background '.' maps to a real colour as well. The BMP shows that colour, while the icon
// paints such pixels black and masks them.
std::uint8_t colour_of(char c) {
  switch (c) {
    case '.': return kOlive;
    case 'k': return kBlack;
    case 'g': return kGrey;
    case 'w': return kSilver;
    case 'W': return kWhite;
    case 'y': return kYellow;
    // A character not listed here throws when the art is drawn.
    default: throw std::logic_error("unknown colour in a picture");
  }
}

// Width and height both come from the row count, which relies on the square check above.
template <std::size_t Rows>
Picture draw(const std::array<std::string_view, Rows>& art) {
  Picture picture;
  picture.width = static_cast<int>(Rows);
  picture.height = static_cast<int>(Rows);
  for (std::string_view row : art) {
    for (char c : row) {
      picture.colours.push_back(colour_of(c));
      picture.transparent.push_back(c == '.');
    }
  }
  return picture;
}

// Rows are padded to 32-bit boundaries. Width 24 at 4 bits is 96 bits, and (96 + 31) / 32 * 4 = 12
// bytes; width 32 at 1 bit gives (32 + 31) / 32 * 4 = 4 bytes.
std::size_t row_bytes(int width, int bits) { return static_cast<std::size_t>((width * bits + 31) / 32 * 4); }

// y counts from the top, matching the order in which draw filled the vectors.
std::size_t pixel(const Picture& picture, int x, int y) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x);
}

// BITMAPINFOHEADER, the 16-entry table and the 4-bit pixels, bottom row first.
void append_dib(std::vector<std::uint8_t>& out, const Picture& picture, int header_height, std::uint32_t colours_used,
                std::uint32_t image_size, bool mask_out_transparent) {
  // 40 is the size of BITMAPINFOHEADER, and readers recognise the header by this value.
  append_le32(out, 40);
  append_le32(out, static_cast<std::uint32_t>(picture.width));
  // Height is passed in because an icon image states twice the picture's height here; a positive
  // value means the rows are stored bottom first.
  append_le32(out, static_cast<std::uint32_t>(header_height));
  append_le16(out, 1);  // planes
  append_le16(out, 4);  // bits per pixel
  append_le32(out, 0);  // BI_RGB
  // The BMP passes only its colour rows here; the icon passes its colour rows plus its mask.
  append_le32(out, image_size);
  append_le32(out, 0);  // resolution: none claimed
  append_le32(out, 0);
  // Zero means the full 16-entry table for 4 bits per pixel; the BMP passes 16 explicitly.
  append_le32(out, colours_used);
  append_le32(out, 0);  // all colours important
  // Each palette entry is stored as blue, green, red and then a zero byte, so the 0x00RRGGBB value
  // is taken low byte first.
  for (std::uint32_t rgb : kVgaPalette) {
    out.push_back(static_cast<std::uint8_t>(rgb));
    out.push_back(static_cast<std::uint8_t>(rgb >> 8));
    out.push_back(static_cast<std::uint8_t>(rgb >> 16));
    out.push_back(0);
  }
  const std::size_t stride = row_bytes(picture.width, 4);
  for (int y = picture.height - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(stride, 0);
    for (int x = 0; x < picture.width; ++x) {
      const std::size_t at = pixel(picture, x, y);
      // Masked pixels are painted black so that, where the AND mask bit is set, the screen shows
      // through unchanged.
      const std::uint8_t colour = mask_out_transparent && picture.transparent[at] ? kBlack : picture.colours[at];
      const auto byte = static_cast<std::size_t>(x / 2);
      // Each byte holds two pixels, the left one in the high nibble: x = 0 is shifted left by 4,
      // and x = 1 fills the low nibble. The row starts zeroed, so the padding stays zero.
      row[byte] = static_cast<std::uint8_t>(row[byte] | (x % 2 == 0 ? colour << 4 : colour));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
}

}  // namespace

const std::array<std::uint32_t, 16> kVgaPalette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

Picture palette_glyph() { return draw(kGlyphArt); }
Picture main_icon() { return draw(kIconArt); }

std::vector<std::uint8_t> encode_bmp(const Picture& picture) {
  constexpr std::uint32_t kFileHeaderSize = 14;
  // Pixel data starts after 14 + 40 + 16 * 4 = 118 bytes: the file header, the info header and the
  // palette.
  constexpr std::uint32_t kBitsOffset = kFileHeaderSize + 40 + 16 * 4;
  const auto rows = static_cast<std::size_t>(picture.height);
  // For the 24 x 24 glyph this is 12 bytes a row times 24 rows, 288 bytes, so the file is 118 +
  // 288 = 406 bytes long.
  const auto image_size = static_cast<std::uint32_t>(row_bytes(picture.width, 4) * rows);
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  // bitmap_resource_data checks this total against the file's length when the file is read back.
  append_le32(out, kBitsOffset + image_size);
  append_le32(out, 0);  // reserved
  append_le32(out, kBitsOffset);
  append_dib(out, picture, picture.height, 16, image_size, false);
  return out;
}

std::vector<std::uint8_t> encode_ico(const Picture& picture) {
  // The file has a 6-byte header and one 16-byte entry, so its only image begins at offset 22.
  constexpr std::uint32_t kDirectorySize = 6 + 16;
  const std::size_t mask_stride = row_bytes(picture.width, 1);
  const auto rows = static_cast<std::size_t>(picture.height);
  // For the 32 x 32 icon this is (16 + 4) * 32 = 640 bytes of colour rows and mask.
  const auto image_size = static_cast<std::uint32_t>((row_bytes(picture.width, 4) + mask_stride) * rows);
  std::vector<std::uint8_t> image;
  // An icon image's header counts the colour bits and the mask in its height.
  append_dib(image, picture, picture.height * 2, 0, image_size, true);
  // The AND mask uses 1 bit per pixel with the leftmost pixel in the high bit, rows bottom first;
  // a set bit marks a transparent pixel.
  for (int y = picture.height - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(mask_stride, 0);
    for (int x = 0; x < picture.width; ++x) {
      if (picture.transparent[pixel(picture, x, y)]) {
        row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
    image.insert(image.end(), row.begin(), row.end());
  }

  std::vector<std::uint8_t> out;
  append_le16(out, 0);  // reserved
  append_le16(out, 1);  // an icon, not a cursor
  append_le16(out, 1);  // one image
  // The directory entry stores width and height in one byte each; 32 fits.
  out.push_back(static_cast<std::uint8_t>(picture.width));
  out.push_back(static_cast<std::uint8_t>(picture.height));
  out.push_back(16);  // colours
  out.push_back(0);
  append_le16(out, 1);  // planes
  append_le16(out, 4);  // bits per pixel
  // For 32 x 32 the image is 40 + 64 + 640 = 744 bytes: header, palette, colour rows and mask.
  append_le32(out, static_cast<std::uint32_t>(image.size()));
  append_le32(out, kDirectorySize);
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace korlix::resgen
