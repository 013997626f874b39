// The binary .res file: after an empty entry that marks it as 32-bit, each
// resource is a header (data size, header size, type, name, then data
// version, memory flags, language, version, characteristics) followed by its
// data, and the next header starts on a four-byte boundary.
#include <algorithm>

#include <korlix/base/little_endian_writer.h>

#include "package_resources.h"

namespace korlix::resgen {
namespace {

using base::append_le16;
using base::append_le32;
using base::pad_to_dword;

// The memory flags windres gives each kind (MOVEABLE 0x10, PURE 0x20,
// DISCARDABLE 0x1000), so that both ways of building agree byte for byte.
constexpr std::uint16_t kDataFlags = 0x1030;  // bitmaps and RCDATA
constexpr std::uint16_t kIconFlags = 0x1010;  // icon images and their group
constexpr std::uint16_t kVersionFlags = 0;

// A type or name: a number, or an ASCII name as UTF-16 with a final NUL.
struct Id {
  std::uint16_t number = 0;
  std::string_view name;

  static Id Number(std::uint16_t n) { return {n, {}}; }
  static Id Name(std::string_view text) { return {0, text}; }
};

void append_id(std::vector<std::uint8_t>& out, const Id& id) {
  if (id.name.empty()) {
    append_le16(out, 0xFFFF);
    append_le16(out, id.number);
    return;
  }
  for (char c : id.name) append_le16(out, static_cast<std::uint8_t>(c));
  append_le16(out, 0);
}

struct Resource {
  Id type;
  Id name;
  std::uint16_t flags = 0;
  std::vector<std::uint8_t> data;
};

void append_resource(std::vector<std::uint8_t>& out, const Resource& resource, std::uint16_t language) {
  std::vector<std::uint8_t> header;
  append_le32(header, static_cast<std::uint32_t>(resource.data.size()));
  append_le32(header, 0);  // header size, known below
  append_id(header, resource.type);
  append_id(header, resource.name);
  pad_to_dword(header);
  append_le32(header, 0);  // data version
  append_le16(header, resource.flags);
  append_le16(header, language);
  append_le32(header, 0);  // version
  append_le32(header, 0);  // characteristics
  base::store_le32(header, 4, static_cast<std::uint32_t>(header.size()));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), resource.data.begin(), resource.data.end());
  pad_to_dword(out);
}

// windres's order, which is also a PE resource directory's: by type, then
// by name, names before numbers.
bool before(const Id& a, const Id& b) {
  if (a.name.empty() != b.name.empty()) return !a.name.empty();
  return a.name.empty() ? a.number < b.number : a.name < b.name;
}

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> data) { return {data.begin(), data.end()}; }

}  // namespace

std::vector<std::uint8_t> write_res_file(const PackageResources& resources) {
  std::vector<Resource> list;
  list.push_back({Id::Number(resources::kRtBitmap), Id::Name(resources::kPaletteBitmapName), kDataFlags,
                  bytes_of(bitmap_resource_data(resources.bitmap))});
  list.push_back({Id::Number(resources::kRtVersion), Id::Number(resources::kVersionInfoId), kVersionFlags,
                  encode_version_info(resources.version)});
  for (const RcDataResource& record : resources.rcdata) {
    list.push_back({Id::Number(resources::kRtRcData), Id::Name(record.name), kDataFlags, record.bytes});
  }
  if (resources.icon) {
    // windres numbers a script's icon images from 1.
    IconResources icon = split_icon(*resources.icon, 1);
    for (const IconImage& image : icon.images) {
      list.push_back({Id::Number(resources::kRtIcon), Id::Number(image.id), kIconFlags, bytes_of(image.bytes)});
    }
    list.push_back({Id::Number(resources::kRtGroupIcon), Id::Name(resources::kMainIconName), kIconFlags, std::move(icon.group)});
  }
  std::stable_sort(list.begin(), list.end(), [](const Resource& a, const Resource& b) {
    if (before(a.type, b.type) || before(b.type, a.type)) return before(a.type, b.type);
    return before(a.name, b.name);
  });

  std::vector<std::uint8_t> out;
  append_resource(out, Resource{Id::Number(0), Id::Number(0), 0, {}}, 0);
  for (const Resource& resource : list) append_resource(out, resource, resources.version.language);
  return out;
}

}  // namespace korlix::resgen
