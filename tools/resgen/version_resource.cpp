/*
 * Builds the RT_VERSION resource from a package row. make_version_data fills a VersionData with
 * the fixed record, ten named strings and one translation. encode_version_info then nests blocks
 * into a VS_VERSIONINFO tree. Leaves come first: string blocks become children of the string
 * table, and that table and the Translation block sit under StringFileInfo and VarFileInfo. The
 * root carries the fixed record as its value. Each block patches its own length once its bytes are
 * complete, so every child must be finished before its parent is built.
 */
#include "version_resource.h"

#include <span>

#include <korlix/base/little_endian_writer.h>

namespace korlix::resgen {
namespace {

using base::append_le16;
using base::append_le32;
using base::pad_to_dword;

// The block type word: binary marks the fixed record and the translation, while text marks string
// values and the value-less containers.
constexpr std::uint16_t kBinary = 0;
constexpr std::uint16_t kText = 1;

// Casting through uint8_t keeps a byte above 0x7F from sign-extending into the high byte; "ab"
// gives 61 00 62 00 00 00.
void append_utf16(std::vector<std::uint8_t>& out, std::string_view ascii) {
  for (char c : ascii) append_le16(out, static_cast<std::uint8_t>(c));
  append_le16(out, 0);
}

// One block: length, value length, type, key, the value, then the children,
// each starting on a four-byte boundary. The length stops at the last byte
// of the last child, without padding after it.
std::vector<std::uint8_t> block(std::string_view key, std::uint16_t type, std::uint16_t value_length,
                                std::span<const std::uint8_t> value,
                                std::span<const std::vector<std::uint8_t>> children = {}) {
  std::vector<std::uint8_t> out;
  append_le16(out, 0);  // length, known at the end
  append_le16(out, value_length);
  append_le16(out, type);
  append_utf16(out, key);
  pad_to_dword(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const auto& child : children) {
    pad_to_dword(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  // Written last, once every byte is known: the length counts the padding before each child but
  // none after the last one.
  base::store_le16(out, 0, static_cast<std::uint16_t>(out.size()));
  return out;
}

std::vector<std::uint8_t> string_block(std::string_view name, std::string_view value) {
  std::vector<std::uint8_t> text;
  append_utf16(text, value);
  return block(name, kText, static_cast<std::uint16_t>(value.size() + 1), text);
}

std::vector<std::uint8_t> fixed_info(const VersionData& data) {
  // Packs two 16-bit parts into one 32-bit word: version {3,1,2,7} gives 0x00030001 here and
  // 0x00020007 from low.
  const auto high = [](const std::array<std::uint16_t, 4>& v) { return std::uint32_t{v[0]} << 16 | v[1]; };
  const auto low = [](const std::array<std::uint16_t, 4>& v) { return std::uint32_t{v[2]} << 16 | v[3]; };
  std::vector<std::uint8_t> out;
  append_le32(out, resources::kFixedFileInfoSignature);
  append_le32(out, resources::kFixedFileInfoStrucVersion);
  const resources::FixedFileInfo& fixed = data.fixed;
  append_le32(out, high(fixed.file_version));
  append_le32(out, low(fixed.file_version));
  append_le32(out, high(fixed.product_version));
  append_le32(out, low(fixed.product_version));
  append_le32(out, fixed.flags_mask);
  append_le32(out, fixed.flags);
  append_le32(out, fixed.file_os);
  append_le32(out, fixed.file_type);
  append_le32(out, fixed.file_subtype);
  // The date's most significant half goes first, then the least significant half.
  append_le32(out, static_cast<std::uint32_t>(fixed.file_date >> 32));
  append_le32(out, static_cast<std::uint32_t>(fixed.file_date));
  return out;
}

}  // namespace

std::string version_text(const std::array<std::uint16_t, 4>& version, char separator) {
  return std::to_string(version[0]) + separator + std::to_string(version[1]) + separator +
         std::to_string(version[2]) + separator + std::to_string(version[3]);
}

VersionData make_version_data(const PackageRow& row) {
  VersionData data;
  data.fixed.file_version = row.version;
  data.fixed.product_version = row.version;
  data.fixed.flags_mask = resources::kFileFlagsMask;
  data.fixed.flags = 0;
  data.fixed.file_os = resources::kFileOsWindows32;
  data.fixed.file_type = resources::kFileTypeApp;
  data.table_key = resources::kPackageStringTableKey;
  // One text serves both FileVersion and ProductVersion, since both fixed versions are set from
  // the same row.version.
  const std::string version = version_text(row.version);
  const VersionStrings& s = row.strings;
  data.strings = {
      {"CompanyName", std::string(s.company_name)},
      {"FileDescription", std::string(s.file_description)},
      {"FileVersion", version},
      {"InternalName", std::string(s.internal_name)},
      {"LegalCopyright", std::string(s.legal_copyright)},
      {"LegalTrademarks", std::string(s.legal_trademarks)},
      {"OriginalFilename", std::string(s.original_filename)},
      {"ProductName", std::string(s.product_name)},
      {"ProductVersion", version},
      {"Comments", std::string(s.comments)},
  };
  data.language = resources::kPackageLanguage;
  data.code_page = resources::kPackageCodePage;
  return data;
}

std::vector<std::uint8_t> encode_version_info(const VersionData& data) {
  std::vector<std::vector<std::uint8_t>> strings;
  for (const auto& [name, value] : data.strings) strings.push_back(string_block(name, value));
  // The table has no value of its own (value length 0) and holds every string block as a child, in
  // data.strings order.
  const std::vector<std::vector<std::uint8_t>> table{block(data.table_key, kText, 0, {}, strings)};

  std::vector<std::uint8_t> translation;
  append_le16(translation, data.language);
  append_le16(translation, data.code_page);
  const std::vector<std::vector<std::uint8_t>> var{
      block("Translation", kBinary, static_cast<std::uint16_t>(translation.size()), translation)};

  const std::vector<std::vector<std::uint8_t>> children{block("StringFileInfo", kText, 0, {}, table),
                                                        block("VarFileInfo", kText, 0, {}, var)};
  const std::vector<std::uint8_t> fixed = fixed_info(data);
  // The root's value length is the fixed record's byte count: 13 32-bit fields, so 52.
  return block("VS_VERSION_INFO", kBinary, static_cast<std::uint16_t>(fixed.size()), fixed, children);
}

}  // namespace korlix::resgen
