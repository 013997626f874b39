// Our own package records (docs/package-format.md): PACKAGEINFO, a small
// binary header with counted names after it; PACKAGEOPTIONS, Key=Value lines;
// and the DESCRIPTION text.
#include <korlix/resources/resources.h>

#include <algorithm>
#include <set>

#include "byte_cursor.h"
#include "utf16.h"

namespace korlix::resources {
namespace {

using ResourceCursor = detail::ByteCursor<EResourceError>;

// A counted name: one length byte (1..255), then that many printable ASCII
// characters other than the space.
std::string read_name(ResourceCursor& cursor) {
  const std::uint8_t length = cursor.u8();
  if (length == 0) cursor.fail("empty name");
  const auto bytes = cursor.bytes(length);
  // Only bytes 0x21 to 0x7E pass, which excludes spaces, control characters and anything above
  // ASCII.
  if (!std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t c) { return c > 0x20 && c < 0x7F; })) {
    cursor.fail("name not printable ASCII");
  }
  return std::string(bytes.begin(), bytes.end());
}

bool is_key_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

PackageInfoRecord decode_package_info(std::span<const std::uint8_t> data) {
  ResourceCursor cursor(data, "package information");
  // If the data is shorter than the signature, the cursor fails here rather than comparing past
  // the end.
  const auto signature = cursor.bytes(kPackageInfoSignature.size());
  if (!std::equal(signature.begin(), signature.end(), kPackageInfoSignature.begin())) cursor.fail("bad signature");
  if (cursor.u16() != kPackageInfoFormat) cursor.fail("unknown format");
  const std::uint16_t flags = cursor.u16();
  // Any set bit outside kPackageKnownFlags rejects the record.
  if ((flags & ~kPackageKnownFlags) != 0) cursor.fail("unknown package flags");
  const std::uint8_t producer = cursor.u8();
  if (producer != static_cast<std::uint8_t>(PackageProducer::cpp_builder) &&
      producer != static_cast<std::uint8_t>(PackageProducer::delphi)) {
    cursor.fail("unknown producer");
  }
  PackageInfoRecord record;
  record.producer = static_cast<PackageProducer>(producer);
  record.producer_version = cursor.u8();
  record.design_time = (flags & kPackageDesignTime) != 0;
  record.run_time = (flags & kPackageRunTime) != 0;
  record.never_build = (flags & kPackageNeverBuild) != 0;
  const std::uint16_t required_count = cursor.u16();
  const std::uint16_t unit_count = cursor.u16();
  if (cursor.u16() != 0) cursor.fail("reserved word not zero");

  // Every name takes at least two bytes: more names than that cannot be there.
  if (std::uint64_t{required_count} * 2 + std::uint64_t{unit_count} * 3 > cursor.remaining()) {
    cursor.fail("more names than bytes");
  }
  record.required_packages.reserve(required_count);
  for (std::uint16_t i = 0; i < required_count; ++i) record.required_packages.push_back(read_name(cursor));
  record.units.reserve(unit_count);
  for (std::uint16_t i = 0; i < unit_count; ++i) {
    const std::uint8_t unit_flags = cursor.u8();
    if ((unit_flags & ~kPackageUnitKnownFlags) != 0) cursor.fail("unknown unit flags");
    record.units.push_back({read_name(cursor), (unit_flags & kPackageUnitWeak) != 0});
  }
  // The name counts must account for every byte; trailing bytes are an error.
  if (!cursor.at_end()) cursor.fail("bytes after the last unit");
  return record;
}

std::vector<std::pair<std::string, std::string>> decode_package_options(std::span<const std::uint8_t> data) {
  ResourceCursor cursor(data, "package options");
  if (data.empty()) cursor.fail("no options");
  // The keys set holds views into this text, which aliases data, so the views last only as long as
  // the call.
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  std::vector<std::pair<std::string, std::string>> options;
  std::set<std::string_view> keys;
  std::size_t at = 0;
  while (at < text.size()) {
    // The cursor stands on the start of the line being checked whenever a failure is raised for
    // it.
    cursor.seek(at);
    const std::size_t end = text.find("\r\n", at);
    // The last line needs its CR LF too; a final line without one is rejected.
    if (end == std::string_view::npos) cursor.fail("line without CR LF");
    const std::string_view line = text.substr(at, end - at);
    // The first '=' splits the line, so the value may contain more: "A=b=c" gives the key "A" and
    // the value "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) cursor.fail("line without '='");
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key.empty() || key.size() > kPackageOptionKeyMax || !std::all_of(key.begin(), key.end(), is_key_char)) {
      cursor.fail("bad key");
    }
    if (value.size() > kPackageOptionValueMax ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
      cursor.fail("bad value");
    }
    // Keys are compared exactly, so "Name" and "name" are different keys.
    if (!keys.insert(key).second) cursor.fail("key given twice");
    options.emplace_back(std::string(key), std::string(value));
    // Skipping the two bytes of CR LF puts the next line's start right after the terminator.
    at = end + 2;
  }
  return options;
}

std::string decode_utf16_text(std::span<const std::uint8_t> data) {
  ResourceCursor cursor(data, "UTF-16 text");
  if (data.size() % 2 != 0) cursor.fail("odd length");
  // The last unit must be a NUL, and the loop stops short of it. For 6 bytes, the units at offsets
  // 0 and 2 are read, and offset 4 is the terminator.
  if (data.size() < 2 || load_le16(data, data.size() - 2) != 0) cursor.fail("no final NUL");
  std::u16string text;
  // The size is at least 2 here, so the reserve excludes the final NUL without underflow.
  text.reserve(data.size() / 2 - 1);
  for (std::size_t at = 0; at + 2 < data.size(); at += 2) {
    const std::uint16_t unit = load_le16(data, at);
    if (unit == 0) {
      // The error is reported at the embedded NUL rather than at the start of the text.
      cursor.seek(at);
      cursor.fail("NUL inside the text");
    }
    text += static_cast<char16_t>(unit);
  }
  return detail::utf8_from_utf16(text);
}

}  // namespace korlix::resources
