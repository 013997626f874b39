// The .res reader: the generator's files read back, and bad files refused
// with an error that says what is wrong.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <korlix/base/little_endian.h>
#include <korlix/resources/resources.h>

#include "hostile_input.h"
#include "package_assets.h"
#include "package_resources.h"

namespace korlix::resources {
namespace {

using testing::package_res;
using base::store_le16;
using base::store_le32;

using testing::BadInput;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Formats each entry as its type and its name joined by a space. The expectations show numbers
// written as "#N".
std::vector<std::string> names_of(const std::vector<ResourceEntry>& entries) {
  std::vector<std::string> names;
  for (const ResourceEntry& e : entries) names.push_back(e.type.to_string() + " " + e.name.to_string());
  return names;
}

TEST(ResFile, ReadsNumberedAndNamedEntriesWithTheirData) {
  const std::vector<std::uint8_t> res = package_res("kxpack_c");
  const std::vector<ResourceEntry> entries = parse_res_file(res);
  // The order is the file's order, and it holds numbered names ("#1") and named ones ("TKORLIX")
  // under numbered types.
  EXPECT_THAT(names_of(entries),
              ElementsAre("#2 TKORLIX", "#3 #1", "#10 PACKAGEINFO", "#10 PACKAGEOPTIONS", "#14 MAINICON", "#16 #1"));
  EXPECT_EQ(entries[0].data.size(), 406u - 14u);
  EXPECT_EQ(entries[1].data.size(), 744u);
  EXPECT_TRUE(entries[0].type.is_number());
  EXPECT_FALSE(entries[0].name.is_number());
  EXPECT_EQ(entries[0].name.name(), u"TKORLIX");
  // Lookups ignore the case of names, as Windows does.
  EXPECT_EQ(find_resource(entries, ResourceId(kRtRcData), ResourceId("PackageOptions")), &entries[3]);
  EXPECT_EQ(find_resource(entries, ResourceId(kRtRcData), ResourceId("DESCRIPTION")), nullptr);
  // Numbered names are looked up by number, as shown here with the version resource 1.
  EXPECT_EQ(find_resource(entries, ResourceId(kRtVersion), ResourceId(std::uint16_t{1})), &entries[5]);
}

// The empty entry and one RCDATA resource "X" of four bytes:
//   0  empty entry (32 bytes)
//   32 data size, 36 header size, 40 type (FFFF 000A), 44 name ("X", NUL),
//   48 data version, 52 memory flags, 54 language, 56 version,
//   60 characteristics, 64 the data.
std::vector<std::uint8_t> small_res() {
  // 68 bytes: the 32-byte empty entry, a 32-byte header and 4 bytes of data.
  std::vector<std::uint8_t> res(68, 0);
  // The empty entry has data size 0 and header size 32, and its type and name are both given as
  // numbers (0xFFFF, then 0).
  store_le32(res, 4, 32);
  store_le16(res, 8, 0xFFFF);
  store_le16(res, 12, 0xFFFF);
  store_le32(res, 32, 4);
  store_le32(res, 36, 32);
  // 0xFFFF marks the type as a number, and the number follows at 42.
  store_le16(res, 40, 0xFFFF);
  store_le16(res, 42, kRtRcData);
  // The name is one UTF-16 unit 'X'. Its NUL at 46 is already zero from the vector's initial fill.
  store_le16(res, 44, 'X');
  store_le16(res, 54, 0x0419);
  // Each data byte equals its own offset, so the read data can be checked as 64, 65, 66, 67.
  for (std::size_t i = 64; i < 68; ++i) res[i] = static_cast<std::uint8_t>(i);
  return res;
}

TEST(ResFile, SmallFileAndItsMissingFinalPadding) {
  std::vector<std::uint8_t> res = small_res();
  res.push_back(0xAB);  // one byte of data: the file may end without padding
  // With a data size of 5 the entry ends at 69, not at a 4-byte boundary, and the parser must
  // still accept it.
  store_le32(res, 32, 5);
  const std::vector<ResourceEntry> entries = parse_res_file(res);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, ResourceId(kRtRcData));
  EXPECT_EQ(entries[0].name, ResourceId("X"));
  EXPECT_EQ(entries[0].language, 0x0419);
  EXPECT_THAT(std::vector<std::uint8_t>(entries[0].data.begin(), entries[0].data.end()),
              ElementsAre(64, 65, 66, 67, 0xAB));
}

using Bad = BadInput<std::vector<std::uint8_t>>;

// Each case changes a fresh small_res() and names a substring that the parser's error must
// contain.
const Bad kBadResFiles[] = {
    {"empty", [](auto& r) { r.clear(); }, "empty"},
    {"seven bytes", [](auto& r) { r.resize(7); }, "truncated"},
    {"no empty first entry", [](auto& r) { r.erase(r.begin(), r.begin() + 32); }, "no empty first entry"},
    {"first entry with data", [](auto& r) { store_le32(r, 0, 4); }, "no empty first entry"},
    {"header smaller than its fields", [](auto& r) { store_le32(r, 36, 16); }, "header too small"},
    {"header past the end", [](auto& r) { store_le32(r, 36, 1000); }, "header past the end"},
    {"data past the end", [](auto& r) { store_le32(r, 32, 5); }, "data past the end"},
    {"data size near 4 GiB", [](auto& r) { store_le32(r, 32, 0xFFFFFFFF); }, "data past the end"},
    {"header size near 4 GiB", [](auto& r) { store_le32(r, 36, 0xFFFFFFF0); }, "header past the end"},
    {"empty name", [](auto& r) { store_le16(r, 44, 0); }, "empty resource name"},
    {"name running into the fields", [](auto& r) { store_le16(r, 46, 'Y'); }, "truncated"},
    {"name without NUL in its header",
     [](auto& r) {
       // Fills 44 through 62 with 'X', so no NUL ends the name before the header ends at 64.
       for (std::size_t at = 44; at < 64; at += 2) store_le16(r, at, 'X');
     },
     "truncated"},
    {"trailing bytes",
     [](auto& r) {
       // Three extra bytes are too few to start another entry's header.
       r.insert(r.end(), {1, 2, 3});
     },
     "truncated"},
};

class BadResFile : public ::testing::TestWithParam<Bad> {};

TEST_P(BadResFile, IsRefusedWithAnError) {
  std::vector<std::uint8_t> res = small_res();
  GetParam().change(res);
  try {
    // Only EResourceError is caught, so any other exception type escapes and fails the test.
    parse_res_file(res);
    FAIL() << "read " << GetParam().what;
  } catch (const EResourceError& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().error));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadResFile, ::testing::ValuesIn(kBadResFiles), testing::NameOf<Bad>);

// Every entry of a hostile file goes to the decoders for its type, as a
// design host would hand it on.
void read_everything(std::span<const std::uint8_t> bytes) {
  // Swallows only the resource error type. A decoder that throws anything else lets it escape out
  // of the sweep.
  const auto quietly = [](auto decode, std::span<const std::uint8_t> data) {
    try {
      decode(data);
    } catch (const EResourceError&) {
    }
  };
  for (const ResourceEntry& entry : parse_res_file(bytes)) {
    // Named types are skipped, because decoders are chosen by type number.
    if (!entry.type.is_number()) continue;
    switch (entry.type.number()) {
      case kRtBitmap:
        quietly(decode_bitmap, entry.data);
        break;
      case kRtIcon:
        quietly(decode_icon_image, entry.data);
        break;
      case kRtGroupIcon:
        quietly(decode_icon_group, entry.data);
        break;
      case kRtVersion:
        quietly(decode_version_info, entry.data);
        break;
      // The RCDATA type alone does not tell what the data holds, so each RCDATA entry goes to all
      // three decoders.
      case kRtRcData:
        quietly(decode_package_info, entry.data);
        quietly(decode_package_options, entry.data);
        quietly(decode_utf16_text, entry.data);
        break;
      default:
        break;
    }
  }
}

// The package's .res file is swept whole, with no entries dropped.
TEST(ResFile, HostileCopiesOfAPackageFileFailCleanly) {
  const std::vector<std::uint8_t> res = package_res("kxpack_a");
  testing::sweep(res, read_everything);
}

}  // namespace
}  // namespace korlix::resources
