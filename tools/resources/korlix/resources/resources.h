// Reading a component package's resources, as the design host does: the
// entries of a Windows .res file, and the contents of the resources a package
// carries (the palette bitmap, the version information, our PACKAGEINFO and
// PACKAGEOPTIONS records, the description and the icon group).
//
// Every reader takes outside bytes: each length and offset is checked before
// use, and anything malformed throws EResourceError. Results that are spans
// point into the caller's bytes, which must outlive them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <korlix/resources/resource_format.h>

namespace korlix::resources {

class EResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A resource type or name: a number or a string (UTF-16, as stored).
class ResourceId {
 public:
  ResourceId() = default;
  explicit ResourceId(std::uint16_t number) : number_(number) {}
  // An ASCII name; each byte becomes one UTF-16 code unit.
  explicit ResourceId(std::string_view name);
  static ResourceId from_utf16(std::u16string name);

  bool is_number() const noexcept { return !is_name_; }
  std::uint16_t number() const noexcept { return number_; }
  const std::u16string& name() const noexcept { return name_; }
  // "#10" for a number, the name in UTF-8 otherwise.
  std::string to_string() const;
  // Names compare without regard to ASCII case, as Windows looks them up.
  bool matches(const ResourceId& other) const noexcept;

  friend bool operator==(const ResourceId&, const ResourceId&) = default;

 private:
  bool is_name_ = false;
  std::uint16_t number_ = 0;
  std::u16string name_;
};

struct ResourceEntry {
  ResourceId type;
  ResourceId name;
  std::uint16_t language = 0;
  std::span<const std::uint8_t> data;
};

// The resources of a 32-bit .res file, in file order, without the empty entry
// that opens it (which must be there).
std::vector<ResourceEntry> parse_res_file(std::span<const std::uint8_t> file);

// The first entry of that type and name (any language), or null.
const ResourceEntry* find_resource(std::span<const ResourceEntry> entries, const ResourceId& type,
                                  const ResourceId& name);

// ---- bitmaps and icons ----------------------------------------------------

// A device-independent bitmap as RT_BITMAP stores it (a BMP file without its
// file header) or as one image of an icon.
struct BitmapHeader {
  std::uint32_t header_size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;  // of the picture; an icon image's mask is not counted
  std::uint16_t planes = 0;
  std::uint16_t bit_count = 0;
  std::uint32_t compression = 0;          // 0: BI_RGB
  std::uint32_t colours_used = 0;         // as stored; 0 means "all the bit count allows"
  std::uint32_t palette_entries = 0;      // the colour table's length
  std::span<const std::uint8_t> palette;  // palette_entries * 4 bytes, blue-green-red-zero
  std::span<const std::uint8_t> pixels;   // the colour bits, bottom row first
  std::span<const std::uint8_t> mask;     // an icon image's AND mask; empty for a bitmap
};

inline constexpr std::uint32_t kBiRgb = 0;

// An uncompressed or compressed bitmap; for BI_RGB the whole pixel array must
// be there.
BitmapHeader decode_bitmap(std::span<const std::uint8_t> data);
// An RT_ICON image: the header counts colour bits and mask in its height.
BitmapHeader decode_icon_image(std::span<const std::uint8_t> data);

struct IconGroupEntry {
  std::uint16_t width = 0;  // 256 where the byte says 0
  std::uint16_t height = 0;
  std::uint8_t colour_count = 0;  // 0 for 256 colours or more
  std::uint16_t planes = 0;
  std::uint16_t bit_count = 0;
  std::uint32_t bytes = 0;
  std::uint16_t icon_id = 0;  // the RT_ICON resource holding the image
};

// An RT_GROUP_ICON resource's directory.
std::vector<IconGroupEntry> decode_icon_group(std::span<const std::uint8_t> data);

// ---- version information --------------------------------------------------

struct FixedFileInfo {
  std::array<std::uint16_t, 4> file_version{};  // major, minor, release, build
  std::array<std::uint16_t, 4> product_version{};
  std::uint32_t flags_mask = 0;
  std::uint32_t flags = 0;
  std::uint32_t file_os = 0;
  std::uint32_t file_type = 0;
  std::uint32_t file_subtype = 0;
  std::uint64_t file_date = 0;
};

struct VersionStringTable {
  std::string key;                                           // "041904E3": language and code page in hexadecimal
  std::vector<std::pair<std::string, std::string>> entries;  // name, value; UTF-8, in order

  // The value of `name`, or null where the table has no such entry.
  const std::string* find(std::string_view name) const noexcept;
};

struct VersionTranslation {
  std::uint16_t language = 0;
  std::uint16_t code_page = 0;
  friend bool operator==(const VersionTranslation&, const VersionTranslation&) = default;
};

struct VersionInfo {
  FixedFileInfo fixed;
  std::vector<VersionStringTable> string_tables;
  std::vector<VersionTranslation> translations;
};

// An RT_VERSION resource (VS_VERSIONINFO). Blocks of kinds it does not know
// are skipped.
VersionInfo decode_version_info(std::span<const std::uint8_t> data);

// ---- our package records ---------------------------------------------------

struct PackageInfoUnit {
  std::string name;
  bool weak = false;
  friend bool operator==(const PackageInfoUnit&, const PackageInfoUnit&) = default;
};

struct PackageInfoRecord {
  PackageProducer producer = PackageProducer::cpp_builder;
  std::uint8_t producer_version = 0;
  bool design_time = false;
  bool run_time = false;
  bool never_build = false;
  std::vector<std::string> required_packages;
  std::vector<PackageInfoUnit> units;  // in the package's order
};

// A PACKAGEINFO resource (docs/package-format.md).
PackageInfoRecord decode_package_info(std::span<const std::uint8_t> data);

// A PACKAGEOPTIONS resource: its Key=Value lines, in order.
std::vector<std::pair<std::string, std::string>> decode_package_options(std::span<const std::uint8_t> data);

// A DESCRIPTION resource: UTF-16LE text ending in one NUL, returned as UTF-8.
std::string decode_utf16_text(std::span<const std::uint8_t> data);

}  // namespace korlix::resources
