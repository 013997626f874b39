// Our own records: PACKAGEINFO and PACKAGEOPTIONS as the generator writes
// them, read back; malformed ones refused; the DESCRIPTION text.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <korlix/base/little_endian.h>
#include <korlix/resources/resources.h>

#include "records.h"
#include "hostile_input.h"

namespace korlix::resources {
namespace {

using base::store_le16;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;
using Bad = testing::BadInput<Bytes>;
using Options = std::vector<std::pair<std::string, std::string>>;

// kxpack_a's record: 0 "KXPI", 4 format, 6 flags, 8 producer, 9 its
// version, 10 required count, 12 unit count, 14 reserved, 16 "\5VCL40",
// 22 the first unit's flags, 23 its name "\7Sysinit", 31 the next unit.
Bytes package_a_info() { return resgen::encode_package_info(*resgen::find_package("kxpack_a")); }

// The characters of text as raw bytes, with no terminator added.
Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Units flagged true here are Windows and Messages; every other unit of kxpack_a is false.
TEST(PackageInfo, ReadsTheHeaderTheRequiredPackagesAndTheUnits) {
  const PackageInfoRecord info = decode_package_info(package_a_info());
  EXPECT_EQ(info.producer, PackageProducer::cpp_builder);
  EXPECT_EQ(info.producer_version, 4);
  EXPECT_TRUE(info.design_time && info.run_time && info.never_build);
  EXPECT_THAT(info.required_packages, ElementsAre("VCL40"));
  EXPECT_THAT(info.units, ElementsAre(PackageInfoUnit{"Sysinit", false}, PackageInfoUnit{"Windows", true},
                                      PackageInfoUnit{"Messages", true}, PackageInfoUnit{"Port_32", false},
                                      PackageInfoUnit{"kxpack_a", false}));
}

// The smallest record, 16 bytes: the signature, format 1, flags 1, producer byte 2, producer
// version 7, then zero required packages, zero units and the reserved word. Flags value 1 reads as
// design time only, and producer byte 2 reads as Delphi.
TEST(PackageInfo, NoRequiredPackagesAndNoUnitsIsARecordToo) {
  const Bytes bytes{'K', 'X', 'P', 'I', 1, 0, 1, 0, 2, 7, 0, 0, 0, 0, 0, 0};
  const PackageInfoRecord info = decode_package_info(bytes);
  EXPECT_EQ(info.producer, PackageProducer::delphi);
  EXPECT_TRUE(info.design_time);
  EXPECT_FALSE(info.run_time);
  EXPECT_TRUE(info.required_packages.empty());
  EXPECT_TRUE(info.units.empty());
}

// Offsets follow the layout above package_a_info: 16 is the length byte of "VCL40", 17 its first
// character, and 22 the first unit's flags. The last unit is "kxpack_a", 8 characters, so size - 9
// is its length byte; setting it to 200 points past the end.
const Bad kBadPackageInfos[] = {
    {"empty", [](Bytes& b) { b.clear(); }, "truncated"},
    {"bad signature", [](Bytes& b) { b[3] = 'X'; }, "bad signature"},
    {"format 2", [](Bytes& b) { store_le16(b, 4, 2); }, "unknown format"},
    {"unknown package flag", [](Bytes& b) { store_le16(b, 6, 0x0100); }, "unknown package flags"},
    {"no producer", [](Bytes& b) { b[8] = 0; }, "unknown producer"},
    {"third producer", [](Bytes& b) { b[8] = 3; }, "unknown producer"},
    {"reserved word set", [](Bytes& b) { store_le16(b, 14, 1); }, "reserved"},
    {"more units than bytes", [](Bytes& b) { store_le16(b, 12, 0xFFFF); }, "more names than bytes"},
    {"more required packages than bytes", [](Bytes& b) { store_le16(b, 10, 0xFFFF); }, "more names than bytes"},
    {"empty name", [](Bytes& b) { b[16] = 0; }, "empty name"},
    {"name with a space", [](Bytes& b) { b[17] = ' '; }, "not printable ASCII"},
    {"name with a control character", [](Bytes& b) { b[17] = 0x7F; }, "not printable ASCII"},
    {"name past the end", [](Bytes& b) { b[b.size() - 9] = 200; }, "truncated"},
    {"unknown unit flag", [](Bytes& b) { b[22] = 0x02; }, "unknown unit flags"},
    {"a byte after the last unit", [](Bytes& b) { b.push_back(0); }, "bytes after the last unit"},
    {"last name cut short", [](Bytes& b) { b.pop_back(); }, "truncated"},
};

// Each case becomes a test of its own, named from its description by NameOf.
class BadPackageInfo : public ::testing::TestWithParam<Bad> {};
TEST_P(BadPackageInfo, IsRefused) { expect_refused(package_a_info(), GetParam(), decode_package_info); }
INSTANTIATE_TEST_SUITE_P(Cases, BadPackageInfo, ::testing::ValuesIn(kBadPackageInfos), testing::NameOf<Bad>);

// Every prefix and every single-byte change of kxpack_a's record must either decode or fail with
// the library's own error.
TEST(PackageInfo, HostileCopiesFailCleanly) { testing::sweep(package_a_info(), decode_package_info); }

// A line is split at its first '=', so a value may contain '=' and may be empty. Pairs come back
// in file order.
TEST(PackageOptions, ReadsKeyValueLinesInOrder) {
  EXPECT_THAT(decode_package_options(bytes_of("Usage=DesignTime\r\nEmpty=\r\nFormula=a=b\r\n")),
              ElementsAre(std::pair<std::string, std::string>("Usage", "DesignTime"),
                          std::pair<std::string, std::string>("Empty", ""),
                          std::pair<std::string, std::string>("Formula", "a=b")));
  // The generator's options text must read back and include ImplicitBuild=On for kxpack_d.
  const std::string options = resgen::package_options_text(*resgen::find_package("kxpack_d"));
  EXPECT_THAT(decode_package_options(bytes_of(options)),
              ::testing::Contains(std::pair<std::string, std::string>("ImplicitBuild", "On")));
}

// A bad options text given whole, instead of a mutation of a good input as in BadInput.
struct BadText {
  const char* what;
  std::string text;
  const char* error;
  friend void PrintTo(const BadText& bad, std::ostream* out) { *out << bad.what; }
};

// Each line must end in CR LF, including the last one. A key of 64 characters and a value of 256
// characters are both refused, as are non-ASCII bytes and a repeated key.
const BadText kBadOptions[] = {
    {"empty", "", "no options"},
    {"no final CR LF", "A=1", "line without CR LF"},
    {"a bare LF", "A=1\n", "line without CR LF"},
    {"a last line cut", "A=1\r\nB=2", "line without CR LF"},
    {"no equals sign", "A1\r\n", "line without '='"},
    {"empty key", "=1\r\n", "bad key"},
    {"space in the key", "A B=1\r\n", "bad key"},
    {"key of 64 characters", std::string(64, 'K') + "=1\r\n", "bad key"},
    {"tab in the value", "A=1\t2\r\n", "bad value"},
    {"non-ASCII value", "A=\xC3\xA9\r\n", "bad value"},
    {"value of 256 characters", "A=" + std::string(256, 'v') + "\r\n", "bad value"},
    {"a key twice", "A=1\r\nB=2\r\nA=3\r\n", "key given twice"},
};

class BadPackageOptions : public ::testing::TestWithParam<BadText> {};

// Decoding must throw EResourceError whose message contains the case's error; any other exception
// escapes and fails the test.
TEST_P(BadPackageOptions, AreRefused) {
  try {
    decode_package_options(bytes_of(GetParam().text));
    FAIL() << "decoded " << GetParam().what;
  } catch (const EResourceError& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().error));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadPackageOptions, ::testing::ValuesIn(kBadOptions), testing::NameOf<BadText>);

// Sweeps the options text the generator writes for kxpack_a.
TEST(PackageOptions, HostileCopiesFailCleanly) {
  testing::sweep(bytes_of(resgen::package_options_text(*resgen::find_package("kxpack_a"))), decode_package_options);
}

// Input is little-endian UTF-16 ending in one NUL unit, so {0, 0} is the empty string.
TEST(Utf16Text, DecodesToUtf8) {
  EXPECT_EQ(decode_utf16_text(resgen::encode_utf16_text("C:\\KORLIX")), "C:\\KORLIX");
  EXPECT_EQ(decode_utf16_text(Bytes{0, 0}), "");
  // Cyrillic De, a pair of surrogates (U+1F5A8, a printer), and an unpaired
  // surrogate, which becomes U+FFFD.
  EXPECT_EQ(decode_utf16_text(Bytes{0x14, 0x04, 0x3D, 0xD8, 0xA8, 0xDD, 0x00, 0xD8, 0x41, 0x00, 0, 0}),
            "\xD0\x94\xF0\x9F\x96\xA8\xEF\xBF\xBD"
            "A");
}

TEST(Utf16Text, MalformedTextIsRefused) {
  // An empty buffer has no final NUL, while 1 and 3 bytes fail on odd length first. {0x41, 0} is
  // one unit that is not NUL, and a NUL unit before the final one is refused.
  const std::pair<Bytes, const char*> cases[] = {
      {{}, "no final NUL"},
      {{0x41}, "odd length"},
      {{0x41, 0}, "no final NUL"},
      {{0x41, 0, 0}, "odd length"},
      {{0, 0, 0x41, 0, 0, 0}, "NUL inside the text"},
  };
  for (const auto& [bytes, error] : cases) {
    try {
      decode_utf16_text(bytes);
      // ADD_FAILURE rather than FAIL, so the remaining cases still run.
      ADD_FAILURE() << "decoded " << bytes.size() << " bytes";
    } catch (const EResourceError& e) {
      EXPECT_THAT(e.what(), HasSubstr(error));
    }
  }
}

}  // namespace
}  // namespace korlix::resources
