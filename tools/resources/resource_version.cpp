// VS_VERSIONINFO: a tree of blocks, each a length, a value length, a type, a
// UTF-16 key and a value, with the children after the value; every block and
// every value starts on a four-byte boundary of the resource. The root holds
// VS_FIXEDFILEINFO, its children a StringFileInfo (string tables of name and
// value pairs) and a VarFileInfo (the translations).
#include <korlix/resources/resources.h>

#include "byte_cursor.h"
#include "utf16.h"

namespace korlix::resources {
namespace {

using ResourceCursor = detail::ByteCursor<EResourceError>;
constexpr std::string_view kWhatVersion = "version information";

constexpr std::uint16_t kBlockHeaderSize = 6;
constexpr std::uint16_t kFixedInfoSize = 52;

struct Block {
  std::span<const std::uint8_t> bytes;  // the whole block, `length` long
  std::size_t base = 0;                 // its offset in the resource, for messages
  std::uint16_t value_length = 0;
  std::u16string key;
  std::size_t value_offset = 0;  // from the block's start, aligned
};

// The block starting at `offset` of `parent` (a block's bytes or the
// resource); `base` is where `parent` starts in the resource.
Block read_block(std::span<const std::uint8_t> parent, std::size_t offset, std::size_t base) {
  ResourceCursor head(parent, kWhatVersion, base);
  head.seek(offset);
  const std::uint16_t length = head.u16();
  if (length < kBlockHeaderSize) head.fail("block shorter than its header");
  if (length > parent.size() - offset) head.fail("block past its parent's end");

  Block block;
  block.bytes = parent.subspan(offset, length);
  block.base = base + offset;
  ResourceCursor cursor(block.bytes, kWhatVersion, block.base);
  cursor.skip(2);
  block.value_length = cursor.u16();
  cursor.skip(2);  // type: text or binary, which the key already tells
  for (std::uint16_t unit = cursor.u16(); unit != 0; unit = cursor.u16()) block.key += static_cast<char16_t>(unit);
  cursor.align(4);
  block.value_offset = cursor.offset();
  return block;
}

// Calls `visit` for each child block, which start after `children_offset`.
template <typename Visit>
void for_each_child(const Block& block, std::size_t children_offset, Visit visit) {
  std::size_t offset = static_cast<std::size_t>(detail::align_up(children_offset, 4));
  // Fewer bytes than a header are padding at the end.
  while (offset < block.bytes.size() && block.bytes.size() - offset >= kBlockHeaderSize) {
    const Block child = read_block(block.bytes, offset, block.base);
    visit(child);
    offset = static_cast<std::size_t>(detail::align_up(offset + child.bytes.size(), 4));
  }
}

std::string key_of(const Block& block) { return detail::utf8_from_utf16(block.key); }

// A string's value runs from its aligned start to the block's end; the value
// length is left aside, since compilers disagree whether it counts bytes or
// characters and whether the final NUL is in it.
std::string text_value(const Block& block) {
  std::u16string text;
  for (std::size_t at = block.value_offset; at + 2 <= block.bytes.size(); at += 2) {
    const std::uint16_t unit = load_le16(block.bytes, at);
    if (unit == 0) break;
    text += static_cast<char16_t>(unit);
  }
  return detail::utf8_from_utf16(text);
}

std::span<const std::uint8_t> binary_value(const Block& block) {
  const detail::Range value = detail::checked_range(block.bytes, block.value_offset, block.value_length);
  if (!value.fits) ResourceCursor(block.bytes, kWhatVersion, block.base).fail("value past the block's end");
  return value.bytes;
}

FixedFileInfo read_fixed(const Block& root) {
  if (root.value_length != kFixedInfoSize) ResourceCursor(root.bytes, kWhatVersion, root.base).fail("no VS_FIXEDFILEINFO");
  ResourceCursor cursor(binary_value(root), kWhatVersion, root.base + root.value_offset);
  if (cursor.u32() != kFixedFileInfoSignature) cursor.fail("bad VS_FIXEDFILEINFO signature");
  cursor.skip(4);  // structure version
  const auto version = [&cursor] {
    const std::uint32_t ms = cursor.u32();
    const std::uint32_t ls = cursor.u32();
    return std::array<std::uint16_t, 4>{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms),
                                        static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls)};
  };
  FixedFileInfo fixed;
  fixed.file_version = version();
  fixed.product_version = version();
  fixed.flags_mask = cursor.u32();
  fixed.flags = cursor.u32();
  fixed.file_os = cursor.u32();
  fixed.file_type = cursor.u32();
  fixed.file_subtype = cursor.u32();
  const std::uint64_t date_ms = cursor.u32();
  fixed.file_date = date_ms << 32 | cursor.u32();
  return fixed;
}

}  // namespace

const std::string* VersionStringTable::find(std::string_view name) const noexcept {
  for (const auto& [entry_name, value] : entries) {
    if (entry_name == name) return &value;
  }
  return nullptr;
}

VersionInfo decode_version_info(std::span<const std::uint8_t> data) {
  const Block root = read_block(data, 0, 0);
  if (root.key != u"VS_VERSION_INFO") ResourceCursor(data, kWhatVersion).fail("not VS_VERSION_INFO");
  VersionInfo info;
  info.fixed = read_fixed(root);
  for_each_child(root, root.value_offset + root.value_length, [&](const Block& child) {
    if (child.key == u"StringFileInfo") {
      for_each_child(child, child.value_offset, [&](const Block& table_block) {
        VersionStringTable table;
        table.key = key_of(table_block);
        for_each_child(table_block, table_block.value_offset,
                       [&](const Block& string) { table.entries.emplace_back(key_of(string), text_value(string)); });
        info.string_tables.push_back(std::move(table));
      });
    } else if (child.key == u"VarFileInfo") {
      for_each_child(child, child.value_offset, [&](const Block& var) {
        if (var.key != u"Translation") return;
        const auto value = binary_value(var);
        if (value.size() % 4 != 0) ResourceCursor(var.bytes, kWhatVersion, var.base).fail("translation not in pairs of words");
        for (std::size_t at = 0; at < value.size(); at += 4) {
          info.translations.push_back({load_le16(value, at), load_le16(value, at + 2)});
        }
      });
    }
  });
  return info;
}

}  // namespace korlix::resources
