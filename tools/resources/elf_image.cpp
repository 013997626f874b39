// ELF files, 32 and 64 bit, little-endian: the header, the section table and
// the section name string table, enough to find a section by name.
#include <korlix/resources/binary_image.h>

#include "byte_cursor.h"

namespace korlix::resources {
namespace {

using ImageCursor = detail::ByteCursor<EBinaryImageError>;
constexpr std::string_view kWhatElf = "ELF file";

constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kClass64 = 2;
constexpr std::uint8_t kLittleEndian = 1;
constexpr std::uint16_t kSectionIndexEscape = 0xFFFF;  // SHN_XINDEX: the real index is elsewhere
constexpr std::uint32_t kNoBits = 8;                   // SHT_NOBITS

}  // namespace

bool is_elf_image(std::span<const std::uint8_t> image) noexcept {
  return image.size() >= 4 && image[0] == 0x7F && image[1] == 'E' && image[2] == 'L' && image[3] == 'F';
}

ElfImage::ElfImage(std::span<const std::uint8_t> image) : image_(image) {
  ImageCursor cursor(image, kWhatElf);
  if (!is_elf_image(image)) cursor.fail("no ELF magic number");
  cursor.skip(4);
  const std::uint8_t elf_class = cursor.u8();
  if (elf_class != kClass32 && elf_class != kClass64) cursor.fail("unknown class");
  if (cursor.u8() != kLittleEndian) cursor.fail("not little-endian");
  is_64_bit_ = elf_class == kClass64;
  if (image.size() < (is_64_bit_ ? 64u : 52u)) cursor.fail("truncated header");

  cursor.seek(is_64_bit_ ? 40 : 32);
  section_table_ = is_64_bit_ ? cursor.u64() : cursor.u32();
  cursor.skip(4 + 2 + 2 + 2);  // flags, header size, program header entry size and count
  section_entry_size_ = cursor.u16();
  section_count_ = cursor.u16();
  std::uint32_t names_index = cursor.u16();
  if (section_table_ == 0) return;  // no sections at all

  const std::uint16_t min_entry = is_64_bit_ ? 64 : 40;
  if (section_entry_size_ < min_entry) cursor.fail("section header entry too small");
  // More sections than fit in 16 bits: section 0 holds the count and the
  // name table's index.
  if (!detail::checked_range(image, section_table_, section_entry_size_).fits)
    cursor.fail("section table past the end");
  const SectionHeader first = section(0);
  if (section_count_ == 0) section_count_ = first.size;
  if (names_index == kSectionIndexEscape) names_index = first.link;
  if (section_count_ > (image.size() - section_table_) / section_entry_size_) cursor.fail("section table past the end");

  if (names_index == 0) return;  // sections without names
  if (names_index >= section_count_) cursor.fail("section name table index out of range");
  names_ = contents(section(names_index));
}

ElfImage::SectionHeader ElfImage::section(std::uint64_t index) const {
  // The table's extent was checked against the file when it was read.
  const auto at = static_cast<std::size_t>(section_table_ + index * section_entry_size_);
  ImageCursor cursor(image_.subspan(at, section_entry_size_), kWhatElf, at);
  SectionHeader header;
  header.name = cursor.u32();
  header.type = cursor.u32();
  if (is_64_bit_) {
    cursor.skip(8 + 8);  // flags, address
    header.offset = cursor.u64();
    header.size = cursor.u64();
  } else {
    cursor.skip(4 + 4);
    header.offset = cursor.u32();
    header.size = cursor.u32();
  }
  header.link = cursor.u32();
  return header;
}

std::span<const std::uint8_t> ElfImage::contents(const SectionHeader& header) const {
  if (header.type == kNoBits) return {};
  const detail::Range range = detail::checked_range(image_, header.offset, header.size);
  if (!range.fits) detail::fail<EBinaryImageError>(kWhatElf, "section contents past the end");
  return range.bytes;
}

std::optional<std::span<const std::uint8_t>> ElfImage::find_section(std::string_view name) const {
  for (std::uint64_t i = 0; i < section_count_ && !names_.empty(); ++i) {
    const SectionHeader header = section(i);
    if (header.name >= names_.size()) detail::fail<EBinaryImageError>(kWhatElf, "section name outside the name table");
    const std::string_view names(reinterpret_cast<const char*>(names_.data()), names_.size());
    const std::size_t end = names.find('\0', header.name);
    if (end == std::string_view::npos) detail::fail<EBinaryImageError>(kWhatElf, "section name without NUL");
    if (names.substr(header.name, end - header.name) == name) return contents(header);
  }
  return std::nullopt;
}

}  // namespace korlix::resources
