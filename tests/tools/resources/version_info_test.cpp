// VS_VERSIONINFO decoding: the generator's blocks read back, blocks of other
// kinds skipped, and bad lengths refused.
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <korlix/base/little_endian.h>
#include <korlix/resources/resources.h>

#include "hostile_input.h"
#include "version_resource.h"

namespace korlix::resources {
namespace {

using base::store_le16;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;
using Bad = testing::BadInput<Bytes>;

// The released package's version information:
//   0 root length, 2 value length, 4 type, 6 "VS_VERSION_INFO", 40 the
//   fixed part (52 bytes), 92 StringFileInfo, ..., the VarFileInfo last,
//   its Translation block the final 36 bytes.
Bytes released() { return resgen::encode_version_info(resgen::make_version_data(*resgen::find_package("kxpack_d"))); }

// Starts from the package's generated data and changes three fixed fields, so the test shows that
// those values come from the bytes and not from defaults.
TEST(VersionInfo, ReadsTheFixedPartTheStringsAndTheTranslation) {
  resgen::VersionData data = resgen::make_version_data(*resgen::find_package("kxpack_d"));
  data.fixed.file_version = {3, 1, 4, 15};
  data.fixed.flags = 0x2;
  data.fixed.file_subtype = 7;
  const VersionInfo info = decode_version_info(resgen::encode_version_info(data));
  EXPECT_THAT(info.fixed.file_version, ElementsAre(3, 1, 4, 15));
  // product_version was not changed, so it keeps the package's 3.0.0.0.
  EXPECT_THAT(info.fixed.product_version, ElementsAre(3, 0, 0, 0));
  EXPECT_EQ(info.fixed.flags_mask, 0x3Fu);
  EXPECT_EQ(info.fixed.flags, 0x2u);
  EXPECT_EQ(info.fixed.file_subtype, 7u);
  ASSERT_EQ(info.string_tables.size(), 1u);
  const VersionStringTable& table = info.string_tables[0];
  ASSERT_NE(table.find("ProductName"), nullptr);
  EXPECT_EQ(*table.find("ProductName"), "TKorlix");
  ASSERT_NE(table.find("Comments"), nullptr);
  // A present but empty string is "", which is distinct from an absent key such as PrivateBuild,
  // where find gives nullptr.
  EXPECT_EQ(*table.find("Comments"), "");
  EXPECT_EQ(table.find("PrivateBuild"), nullptr);
  // A single translation pair: language 0x0419 with code page 1251.
  EXPECT_THAT(info.translations, ElementsAre(VersionTranslation{0x0419, 1251}));
}

TEST(VersionInfo, SkipsBlocksItDoesNotKnow) {
  Bytes bytes = released();
  // An extra root child, "X" with a two-byte value, after the VarFileInfo.
  const Bytes extra{14, 0, 2, 0, 0, 0, 'X', 0, 0, 0, 0, 0, 0xAA, 0xBB};
  bytes.insert(bytes.end(), extra.begin(), extra.end());
  // The root length has to grow to cover the new child, otherwise the child would run past its
  // parent's end.
  store_le16(bytes, 0, static_cast<std::uint16_t>(bytes.size()));
  const VersionInfo info = decode_version_info(bytes);
  EXPECT_EQ(info.string_tables.size(), 1u);
  EXPECT_EQ(info.translations.size(), 1u);
}

// Offsets come from released(). A length of 20 ends inside the key, which runs from 6 to 38, and a
// length of 60 ends before 40+52=92. The Translation block starts 36 bytes from the end: header 6,
// key 24, padding 2, value 4. There, a value length of 3 is not whole word pairs and 8 runs past
// the block.
const Bad kBadVersions[] = {
    {"empty", [](Bytes& b) { b.clear(); }, "truncated"},
    {"length below a header", [](Bytes& b) { store_le16(b, 0, 4); }, "shorter than its header"},
    {"length past the end", [](Bytes& b) { store_le16(b, 0, static_cast<std::uint16_t>(b.size() + 4)); },
     "past its parent's end"},
    {"length ends in the key", [](Bytes& b) { store_le16(b, 0, 20); }, "truncated"},
    {"another root key", [](Bytes& b) { b[6] = 'X'; }, "not VS_VERSION_INFO"},
    {"fixed part of the wrong size", [](Bytes& b) { store_le16(b, 2, 50); }, "no VS_FIXEDFILEINFO"},
    {"fixed part past the root", [](Bytes& b) { store_le16(b, 0, 60); }, "value past the block's end"},
    {"bad signature", [](Bytes& b) { b[40] ^= 0xFF; }, "signature"},
    {"child past its parent", [](Bytes& b) { store_le16(b, 92, 0xFFF0); }, "past its parent's end"},
    {"child shorter than a header", [](Bytes& b) { store_le16(b, 92, 2); }, "shorter than its header"},
    {"translation of three bytes", [](Bytes& b) { store_le16(b, b.size() - 36 + 2, 3); },
     "translation not in pairs of words"},
    {"translation past its block", [](Bytes& b) { store_le16(b, b.size() - 36 + 2, 8); }, "value past the block's end"},
};

class BadVersionInfo : public ::testing::TestWithParam<Bad> {};

TEST_P(BadVersionInfo, IsRefused) {
  Bytes bytes = released();
  GetParam().change(bytes);
  try {
    // Only EResourceError is caught, so any other exception escapes and fails the case.
    decode_version_info(bytes);
    FAIL() << "decoded " << GetParam().what;
  } catch (const EResourceError& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().error));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadVersionInfo, ::testing::ValuesIn(kBadVersions), testing::NameOf<Bad>);

// decode_version_info is handed to sweep directly, because a single decoder reads the whole block.
TEST(VersionInfo, HostileCopiesFailCleanly) { testing::sweep(released(), decode_version_info); }

}  // namespace
}  // namespace korlix::resources
