// PE files (PE32 and PE32+): the MS-DOS stub's pointer to the PE signature,
// the COFF header, the optional header's data directories and the section
// table, which maps the directories' relative virtual addresses to file
// offsets; and the export directory's names.
#include <korlix/resources/binary_image.h>

#include <algorithm>

#include "byte_cursor.h"

namespace korlix::resources {
namespace {

using ImageCursor = detail::ByteCursor<EBinaryImageError>;
constexpr std::string_view kWhatPe = "PE file";

constexpr std::size_t kPeOffsetField = 0x3C;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kExportDirectory = 0;
constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint64_t kExportDirectorySize = 40;

// Decorated C++ names run long, but not this long; and all of a file's names
// together stay below the second bound, however often hostile entries point
// at the same long string.
constexpr std::size_t kMaxExportNameLength = 4096;
constexpr std::size_t kMaxExportNameBytes = std::size_t{16} << 20;
// Ordinals are 16-bit: a module exports at most this many names.
constexpr std::uint32_t kMaxExportNames = 0x10000;

[[noreturn]] void fail_pe_file(std::string_view why) { detail::fail<EBinaryImageError>(kWhatPe, why); }

}  // namespace

bool is_pe_image(std::span<const std::uint8_t> image) noexcept {
  if (image.size() < kPeOffsetField + 4 || image[0] != 'M' || image[1] != 'Z') return false;
  const detail::Range signature = detail::checked_range(image, load_le32(image, kPeOffsetField), 4);
  return signature.fits && signature.bytes[0] == 'P' && signature.bytes[1] == 'E' && signature.bytes[2] == 0 &&
         signature.bytes[3] == 0;
}

PeImage::PeImage(std::span<const std::uint8_t> image) : image_(image) {
  ImageCursor cursor(image, kWhatPe);
  if (!is_pe_image(image)) cursor.fail("no MZ header and PE signature");
  cursor.seek(load_le32(image, kPeOffsetField) + std::uint64_t{4});
  machine_ = cursor.u16();
  const std::uint16_t section_count = cursor.u16();
  cursor.skip(4 + 4 + 4);  // time stamp, symbol table
  const std::uint16_t optional_size = cursor.u16();
  cursor.skip(2);  // characteristics

  const std::size_t optional_at = cursor.offset();
  ImageCursor optional(cursor.bytes(optional_size), kWhatPe, optional_at);
  const std::uint16_t magic = optional.u16();
  if (magic != kPe32Magic && magic != kPe32PlusMagic) optional.fail("unknown optional header magic");
  pe32_plus_ = magic == kPe32PlusMagic;
  const std::size_t directories_at = pe32_plus_ ? 112 : 96;
  if (optional_size < directories_at) optional.fail("optional header too small");
  optional.seek(directories_at - 4);
  const std::uint32_t directory_count = optional.u32();
  if (directory_count > (optional_size - directories_at) / 8)
    optional.fail("data directories past the optional header");
  const auto directory = [&](std::uint32_t index) {
    if (index >= directory_count) return DataDirectory{};
    optional.seek(directories_at + std::uint64_t{index} * 8);
    DataDirectory entry;
    entry.rva = optional.u32();
    entry.size = optional.u32();
    return entry;
  };
  exports_ = directory(kExportDirectory);
  resources_ = directory(kResourceDirectory);

  if (section_count * kSectionHeaderSize > cursor.remaining()) cursor.fail("section table past the end");
  sections_.reserve(section_count);
  for (std::uint16_t i = 0; i < section_count; ++i) {
    ImageCursor header(cursor.bytes(kSectionHeaderSize), kWhatPe, cursor.offset());
    header.skip(8);  // name
    Section section;
    section.virtual_size = header.u32();
    section.virtual_address = header.u32();
    section.raw_size = header.u32();
    section.raw_offset = header.u32();
    sections_.push_back(section);
  }
}

std::span<const std::uint8_t> PeImage::at_rva(std::uint64_t rva, std::uint64_t size) const {
  for (const Section& section : sections_) {
    // Past its raw data a section is zeros in memory, but nothing in the file.
    const std::uint64_t extent =
        section.virtual_size != 0 ? std::min(section.virtual_size, section.raw_size) : section.raw_size;
    if (rva < section.virtual_address || rva - section.virtual_address >= extent) continue;
    const std::uint64_t within = rva - section.virtual_address;
    if (size > extent - within) fail_pe_file("data runs past its section");
    const detail::Range range = detail::checked_range(image_, section.raw_offset + within, size);
    if (!range.fits) fail_pe_file("section data past the end of the file");
    return range.bytes;
  }
  fail_pe_file("address outside every section");
}

std::string PeImage::string_at_rva(std::uint64_t rva, std::size_t max_length) const {
  const auto first = at_rva(rva, 1);
  // The rest of the section (and of the file) bounds the search for the NUL.
  const std::size_t start = static_cast<std::size_t>(first.data() - image_.data());
  const std::size_t available = std::min(image_.size() - start, max_length + 1);
  const std::span<const std::uint8_t> bytes = image_.subspan(start, available);
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    if (bytes[length] != 0) continue;
    at_rva(rva, length + 1);  // the whole string inside its section
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
  }
  fail_pe_file("string without NUL or too long");
}

std::vector<std::string> PeImage::export_names() const {
  if (exports_.rva == 0 || exports_.size == 0) return {};
  ImageCursor directory(at_rva(exports_.rva, kExportDirectorySize), "PE export directory");
  directory.skip(24);  // flags, time stamp, version, DLL name, ordinal base, function count
  const std::uint32_t name_count = directory.u32();
  directory.skip(4);  // function addresses
  const std::uint32_t names_rva = directory.u32();
  // Checked before anything is set aside for the names: a crafted count would
  // otherwise reserve gigabytes of strings for one small table.
  if (name_count > kMaxExportNames) fail_pe_file("more export names than a module has ordinals");
  const auto name_table = at_rva(names_rva, std::uint64_t{name_count} * 4);

  std::vector<std::string> names;
  names.reserve(name_count);
  std::size_t total = 0;
  for (std::uint32_t i = 0; i < name_count; ++i) {
    names.push_back(string_at_rva(load_le32(name_table, std::size_t{i} * 4), kMaxExportNameLength));
    total += names.back().size();
    if (total > kMaxExportNameBytes) fail_pe_file("export names too long together");
  }
  return names;
}

}  // namespace korlix::resources
