// A PE file's resource directory: three levels of tables (type, name,
// language), each entry a number or a counted UTF-16 name and the offset of
// the next table or, at the last level, of a data entry giving the data's
// address and size. Offsets count from the directory's start.
//
// Hostile files may point a table back at one already read, or let tables
// and names overlap so that a small file stands for a huge tree: each table
// is read once at most, and all tables' entries together, like all names
// together, must fit in the directory.
#include <korlix/resources/binary_image.h>

#include <set>

#include "byte_cursor.h"

namespace korlix::resources {
namespace {

using ImageCursor = detail::ByteCursor<EBinaryImageError>;
constexpr std::string_view kWhatDirectory = "PE resource directory";

constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint64_t kEntrySize = 8;
constexpr std::uint64_t kDataEntrySize = 16;

struct TableEntry {
  ResourceId id;
  bool is_table = false;
  std::uint32_t offset = 0;
};

[[noreturn]] void fail_directory(std::string_view why) { detail::fail<EBinaryImageError>(kWhatDirectory, why); }

class directory_walk {
 public:
  explicit directory_walk(std::span<const std::uint8_t> directory) : directory_(directory) {}

  std::vector<TableEntry> table(std::uint32_t offset) {
    if (!visited_.insert(offset).second) fail_directory("table at offset " + std::to_string(offset) + " reached twice (a loop)");
    ImageCursor cursor(directory_, kWhatDirectory);
    cursor.seek(offset);
    cursor.skip(12);  // characteristics, time stamp, version
    const std::uint32_t count = std::uint32_t{cursor.u16()} + cursor.u16();
    entries_ += count;
    if (entries_ * kEntrySize > directory_.size()) cursor.fail("more entries than the directory holds");
    if (count * kEntrySize > cursor.remaining()) cursor.fail("entries past the end");
    std::vector<TableEntry> entries;
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t name = cursor.u32();
      const std::uint32_t target = cursor.u32();
      TableEntry entry;
      if ((name & kHighBit) != 0) {
        entry.id = name_at(name & ~kHighBit);
      } else if (name > 0xFFFF) {
        cursor.fail("resource number too large");
      } else {
        entry.id = ResourceId(static_cast<std::uint16_t>(name));
      }
      entry.is_table = (target & kHighBit) != 0;
      entry.offset = target & ~kHighBit;
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  // A data entry: the address and size of the resource's bytes.
  std::pair<std::uint32_t, std::uint32_t> data_entry(std::uint32_t offset) const {
    ImageCursor cursor(directory_, kWhatDirectory);
    cursor.seek(offset);
    ImageCursor entry(cursor.bytes(kDataEntrySize), kWhatDirectory, offset);
    const std::uint32_t rva = entry.u32();
    return {rva, entry.u32()};
  }

 private:
  ResourceId name_at(std::uint32_t offset) {
    ImageCursor cursor(directory_, kWhatDirectory);
    cursor.seek(offset);
    const std::uint16_t length = cursor.u16();
    name_bytes_ += std::uint64_t{length} * 2;
    if (name_bytes_ > directory_.size()) cursor.fail("more name text than the directory holds");
    const auto units = cursor.bytes(std::uint64_t{length} * 2);
    std::u16string name;
    name.reserve(length);
    for (std::size_t at = 0; at < units.size(); at += 2) name += static_cast<char16_t>(load_le16(units, at));
    return ResourceId::from_utf16(std::move(name));
  }

  std::span<const std::uint8_t> directory_;
  std::set<std::uint32_t> visited_;
  std::uint64_t entries_ = 0;
  std::uint64_t name_bytes_ = 0;
};

}  // namespace

std::vector<ResourceEntry> PeImage::resources() const {
  if (resources_.rva == 0 || resources_.size == 0) return {};
  const std::span<const std::uint8_t> directory = at_rva(resources_.rva, resources_.size);
  directory_walk walk(directory);
  const auto expect = [](const TableEntry& entry, bool table) {
    if (entry.is_table != table) fail_directory(table ? "data where a table belongs" : "table where data belongs");
  };
  std::vector<ResourceEntry> resources;
  for (const TableEntry& type : walk.table(0)) {
    expect(type, true);
    for (const TableEntry& name : walk.table(type.offset)) {
      expect(name, true);
      for (const TableEntry& language : walk.table(name.offset)) {
        expect(language, false);
        if (!language.id.is_number()) fail_directory("language given by name");
        const auto [rva, size] = walk.data_entry(language.offset);
        resources.push_back({type.id, name.id, language.id.number(), at_rva(rva, size)});
      }
    }
  }
  return resources;
}

}  // namespace korlix::resources
