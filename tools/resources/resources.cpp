// Resource identifiers and the entries of a 32-bit .res file: a sequence of
// resources, each a header (sizes, type, name, memory flags, language) and
// its data, every one starting on a four-byte boundary, the first an empty
// entry that marks the file as 32-bit.
#include <korlix/resources/resources.h>

#include <utility>

#include "byte_cursor.h"
#include "utf16.h"

namespace korlix::resources {
namespace {

using ResourceCursor = detail::ByteCursor<EResourceError>;

// Sizes and type and name as numbers, then the fields after the names.
constexpr std::uint64_t kMinHeaderSize = 8 + 4 + 4 + 16;
constexpr std::uint16_t kNumberMark = 0xFFFF;

char16_t ascii_upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// A type or name in a resource header: 0xFFFF and a number, or a string of
// UTF-16 units ending in 0.
ResourceId read_id(ResourceCursor& header) {
  const std::uint16_t first = header.u16();
  if (first == kNumberMark) return ResourceId(header.u16());
  if (first == 0) header.fail("empty resource name");
  std::u16string name;
  for (std::uint16_t unit = first; unit != 0; unit = header.u16()) name += static_cast<char16_t>(unit);
  return ResourceId::from_utf16(std::move(name));
}

}  // namespace

ResourceId::ResourceId(std::string_view name) : is_name_(true) {
  name_.reserve(name.size());
  for (char c : name) name_ += static_cast<char16_t>(static_cast<unsigned char>(c));
}

ResourceId ResourceId::from_utf16(std::u16string name) {
  ResourceId id;
  id.is_name_ = true;
  id.name_ = std::move(name);
  return id;
}

std::string ResourceId::to_string() const {
  return is_name_ ? detail::utf8_from_utf16(name_) : "#" + std::to_string(number_);
}

bool ResourceId::matches(const ResourceId& other) const noexcept {
  if (is_name_ != other.is_name_) return false;
  if (!is_name_) return number_ == other.number_;
  if (name_.size() != other.name_.size()) return false;
  for (std::size_t i = 0; i < name_.size(); ++i) {
    if (ascii_upper(name_[i]) != ascii_upper(other.name_[i])) return false;
  }
  return true;
}

std::vector<ResourceEntry> parse_res_file(std::span<const std::uint8_t> file) {
  constexpr std::string_view kWhat = "resource file";
  if (file.empty()) throw EResourceError("resource file: empty");
  ResourceCursor cursor(file, kWhat);
  std::vector<ResourceEntry> entries;
  bool first = true;
  std::uint64_t at = 0;
  while (at < file.size()) {
    cursor.seek(at);
    const std::uint32_t data_size = cursor.u32();
    const std::uint32_t header_size = cursor.u32();
    if (header_size < kMinHeaderSize) cursor.fail("resource header too small");
    const detail::Range header = detail::checked_range(file, at, header_size);
    if (!header.fits) cursor.fail("resource header past the end");
    const detail::Range data = detail::checked_range(file, at + header_size, data_size);
    if (!data.fits) cursor.fail("resource data past the end");

    ResourceCursor fields(header.bytes, kWhat, static_cast<std::size_t>(at));
    fields.skip(8);
    ResourceEntry entry;
    entry.type = read_id(fields);
    entry.name = read_id(fields);
    fields.align(4);
    fields.skip(4 + 2);  // data version, memory flags
    entry.language = fields.u16();
    fields.skip(4 + 4);  // version, characteristics
    entry.data = data.bytes;

    if (first) {
      // 16-bit resource files have no such entry: they are another format.
      const bool empty = data_size == 0 && entry.type == ResourceId(0) && entry.name == ResourceId(0);
      if (!empty) cursor.fail("no empty first entry: not a 32-bit resource file");
      first = false;
    } else {
      entries.push_back(std::move(entry));
    }
    at = detail::align_up(at + header_size + data_size, 4);
  }
  return entries;
}

const ResourceEntry* find_resource(std::span<const ResourceEntry> entries, const ResourceId& type,
                                  const ResourceId& name) {
  for (const ResourceEntry& entry : entries) {
    if (entry.type.matches(type) && entry.name.matches(name)) return &entry;
  }
  return nullptr;
}

}  // namespace korlix::resources
