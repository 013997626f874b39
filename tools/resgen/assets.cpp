/*
 * Reads picture files whole into memory and checks just enough of their headers to cut them into
 * resource bodies. A BMP's body is its bytes after the 14-byte file header. An icon file's
 * directory is rewritten into a group record whose entries carry image numbers, and each image is
 * a span into the file's buffer. Every returned span points into the AssetFile's bytes, so it is
 * valid only while that AssetFile lives unchanged.
 */
#include "assets.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <korlix/base/little_endian_writer.h>

namespace korlix::resgen {
namespace {

constexpr std::size_t kBmpFileHeaderSize = 14;
constexpr std::size_t kIconDirectorySize = 6;
constexpr std::size_t kIconFileEntrySize = 16;

[[noreturn]] void bad(const AssetFile& file, const std::string& why) {
  throw std::runtime_error(file.path.string() + ": " + why);
}

}  // namespace

AssetFile read_asset(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  // istreambuf_iterator reads to end of file without skipping whitespace; in.bad() afterwards
  // tells a read error from a normal end.
  AssetFile file{path, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return file;
}

std::span<const std::uint8_t> bitmap_resource_data(const AssetFile& bmp) {
  const std::span<const std::uint8_t> bytes(bmp.bytes);
  if (bytes.size() <= kBmpFileHeaderSize || bytes[0] != 'B' || bytes[1] != 'M') bad(bmp, "not a BMP file");
  // The size check above guarantees the four bytes at offset 2, which must equal the whole file's
  // length; a truncated or padded file fails here.
  if (base::load_le32(bytes, 2) != bytes.size()) bad(bmp, "file size field disagrees with the file");
  return bytes.subspan(kBmpFileHeaderSize);
}

IconResources split_icon(const AssetFile& ico, std::uint16_t first_id) {
  const std::span<const std::uint8_t> bytes(ico.bytes);
  if (bytes.size() < kIconDirectorySize || base::load_le16(bytes, 0) != 0 || base::load_le16(bytes, 2) != 1) {
    bad(ico, "not an icon file");
  }
  const std::uint16_t count = base::load_le16(bytes, 4);
  // For example, three images need at least 6 + 3 * 16 = 54 bytes before any entry is read.
  if (count == 0 || bytes.size() < kIconDirectorySize + count * kIconFileEntrySize) bad(ico, "bad icon directory");

  IconResources icon;
  base::append_le16(icon.group, 0);
  base::append_le16(icon.group, 1);
  base::append_le16(icon.group, count);
  for (std::uint16_t i = 0; i < count; ++i) {
    const auto entry = bytes.subspan(kIconDirectorySize + i * kIconFileEntrySize, kIconFileEntrySize);
    const std::uint32_t size = base::load_le32(entry, 8);
    const std::uint32_t offset = base::load_le32(entry, 12);
    // Comparing size with the room left after offset avoids computing offset + size, which could
    // overflow.
    if (offset > bytes.size() || size > bytes.size() - offset) bad(ico, "image past the end");
    const auto id = static_cast<std::uint16_t>(first_id + i);
    icon.images.push_back({id, bytes.subspan(offset, size)});
    // The group entry: the file's entry with the image's number in place of
    // its offset.
    icon.group.insert(icon.group.end(), entry.begin(), entry.begin() + 12);
    base::append_le16(icon.group, id);
  }
  return icon;
}

}  // namespace korlix::resgen
