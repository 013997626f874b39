// PE files, PE32 and PE32+: export names and the resource directory read
// from small files built here, and hostile headers, directories and loops
// refused with an error.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <korlix/resources/binary_image.h>
#include <korlix/base/little_endian.h>

#include "hostile_input.h"
#include "image_builders.h"
#include "package_assets.h"
#include "package_resources.h"

namespace korlix::resources {
namespace {

using testing::package_res;
using base::load_le16;
using base::load_le32;
using base::store_le16;
using base::store_le32;

using testing::BuildPe;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kPeSectionOffset;
using testing::kPeSectionRva;
using testing::PeFile;
using testing::PeResource;

const std::vector<std::string> kExports{"Finalize", "GetPackageInfoTable", "Initialize"};

// Copies each parsed .res entry into BuildPe's input form and keeps the order, so the built image
// should list its resources in the same order as the .res file; the first test compares them index
// by index.
std::vector<PeResource> pe_resources_of(const std::vector<ResourceEntry>& entries) {
  std::vector<PeResource> resources;
  for (const ResourceEntry& e : entries)
    resources.push_back({e.type, e.name, e.language, {e.data.begin(), e.data.end()}});
  return resources;
}

// One RCDATA resource "X" (language 0x0419, four bytes) and no exports. Its
// directory, from the section's start:
//   0 root (one entry: 16 type, 20 its table), 24 the type's table (40 name,
//   44 its table), 48 the name's table (64 language, 68 its data entry),
//   72 the name "X", 76 the data entry (rva, size), 92 the data.
PeFile one_resource(bool pe32_plus) {
  return BuildPe(pe32_plus, {}, {{ResourceId(kRtRcData), ResourceId("X"), 0x0419, {1, 2, 3, 4}}});
}

std::size_t directories(const PeFile& f) {
  // The data directory array follows the optional header's fixed fields: 96 bytes for PE32 and 112
  // for PE32+ (magic 0x20B). Entry 0 is exports and entry 2 is resources, 8 bytes each (RVA, then
  // size), so +16 is the resource RVA, +20 its size, and -4 is the directory count.
  return f.optional_header + (load_le16(f.bytes, f.optional_header) == 0x20B ? 112 : 96);
}

// The parameter picks the format, true for PE32+ and false for PE32, so each test below runs once
// for each.
class PeKind : public ::testing::TestWithParam<bool> {};

TEST_P(PeKind, ReadsExportNamesAndResources) {
  const std::vector<std::uint8_t> res = package_res("kxpack_a");
  const std::vector<ResourceEntry> expected = parse_res_file(res);
  // Builds a file that carries the three export names and every resource of the package's .res
  // file.
  const PeFile file = BuildPe(GetParam(), kExports, pe_resources_of(expected));
  const PeImage image(file.bytes);
  EXPECT_EQ(image.is_pe32_plus(), GetParam());
  // The builder's machine field follows the format: 0x8664 (x64) with PE32+ and 0x14C (x86) with
  // PE32.
  EXPECT_EQ(image.machine(), GetParam() ? 0x8664 : 0x14C);
  EXPECT_THAT(image.export_names(), ElementsAre("Finalize", "GetPackageInfoTable", "Initialize"));

  const std::vector<ResourceEntry> resources = image.resources();
  ASSERT_EQ(resources.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Names the resource in any failure message, because the loop checks many entries.
    SCOPED_TRACE(expected[i].name.to_string());
    EXPECT_EQ(resources[i].type, expected[i].type);
    EXPECT_EQ(resources[i].name, expected[i].name);
    EXPECT_EQ(resources[i].language, expected[i].language);
    // Compares byte ranges rather than containers, since the read data and the expected data need
    // not be the same type.
    EXPECT_TRUE(std::equal(resources[i].data.begin(), resources[i].data.end(), expected[i].data.begin(),
                           expected[i].data.end()));
  }
  // The free function on raw bytes must find as many resources as the PeImage path.
  EXPECT_EQ(read_image_resources(file.bytes).size(), expected.size());
}

TEST_P(PeKind, NoDirectoriesMeanNoExportsAndNoResources) {
  // With no exports and no resources the builder leaves both directories empty, and the readers
  // must return nothing rather than throw.
  const PeFile file = BuildPe(GetParam(), {}, {});
  const PeImage image(file.bytes);
  EXPECT_TRUE(image.export_names().empty());
  EXPECT_TRUE(image.resources().empty());
}

TEST_P(PeKind, EmptyResourceDataIsRead) {
  PeFile file = one_resource(GetParam());
  // Offset 68 holds the language entry's link to the data entry at 76. Checking it first makes
  // sure that offset 80 really is that entry's size field before it is zeroed.
  ASSERT_EQ(load_le32(file.bytes, file.resources + 68), 76u);  // the layout above
  store_le32(file.bytes, file.resources + 80, 0);
  const std::vector<ResourceEntry> resources = PeImage(file.bytes).resources();
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0].name, ResourceId("X"));
  EXPECT_EQ(resources[0].language, 0x0419);
  EXPECT_TRUE(resources[0].data.empty());
}

TEST_P(PeKind, OverlongExportNamesAreRefused) {
  // A single export name of 5000 characters must make export reading fail with the image error
  // type.
  const PeFile file = BuildPe(GetParam(), {std::string(5000, 'a')}, {});
  EXPECT_THROW((void)PeImage(file.bytes).export_names(), EBinaryImageError);
}

using BadPe = testing::BadInput<PeFile>;

// Headers and the resource directory, on the one-resource file.
const BadPe kBadPeFiles[] = {
    {"no MZ", [](PeFile& f) { f.bytes[0] = 'X'; }, "no MZ header"},
    {"PE offset past the end", [](PeFile& f) { store_le32(f.bytes, 0x3C, 0xFFFFFF00); }, "PE signature"},
    {"no PE signature", [](PeFile& f) { f.bytes[65] = 'X'; }, "PE signature"},
    {"unknown optional header", [](PeFile& f) { store_le16(f.bytes, f.optional_header, 0x107); },
     "unknown optional header magic"},
    {"optional header too small for its directories", [](PeFile& f) { store_le16(f.bytes, 84, 8); },
     "optional header too small"},
    {"more directories than the optional header holds", [](PeFile& f) { store_le32(f.bytes, directories(f) - 4, 17); },
     "data directories past the optional header"},
    {"optional header past the end", [](PeFile& f) { store_le16(f.bytes, 84, 0xFFFF); }, "truncated"},
    {"65535 sections", [](PeFile& f) { store_le16(f.bytes, 70, 0xFFFF); }, "section table past the end"},
    {"directory outside every section", [](PeFile& f) { store_le32(f.bytes, directories(f) + 16, 0x9000); },
     "outside every section"},
    {"directory past its section", [](PeFile& f) { store_le32(f.bytes, directories(f) + 20, 0x10000); },
     "runs past its section"},
    {"section past the end of the file", [](PeFile& f) { store_le32(f.bytes, f.section_header + 20, 0xFFFFF000); },
     "past the end of the file"},
    {"root pointing at itself", [](PeFile& f) { store_le32(f.bytes, f.resources + 20, 0x80000000); }, "loop"},
    {"type table pointing at the root", [](PeFile& f) { store_le32(f.bytes, f.resources + 44, 0x80000000); }, "loop"},
    {"type table pointing at itself", [](PeFile& f) { store_le32(f.bytes, f.resources + 44, 0x80000000 | 24); },
     "loop"},
    {"more entries than the directory", [](PeFile& f) { store_le16(f.bytes, f.resources + 14, 0xFFFF); },
     "more entries than the directory holds"},
    {"data where a table belongs", [](PeFile& f) { store_le32(f.bytes, f.resources + 20, 24); },
     "data where a table belongs"},
    {"table where data belongs", [](PeFile& f) { store_le32(f.bytes, f.resources + 68, 0x80000000 | 48); },
     "table where data belongs"},
    {"language by name", [](PeFile& f) { store_le32(f.bytes, f.resources + 64, 0x80000000 | 72); },
     "language given by name"},
    {"resource number above 65535", [](PeFile& f) { store_le32(f.bytes, f.resources + 16, 0x10000); },
     "resource number too large"},
    {"name longer than the directory", [](PeFile& f) { store_le16(f.bytes, f.resources + 72, 0xFFFF); },
     "more name text than the directory holds"},
    {"name offset past the end", [](PeFile& f) { store_le32(f.bytes, f.resources + 40, 0xFFFFFFFF); },
     "offset past the end"},
    {"data entry past the directory", [](PeFile& f) { store_le32(f.bytes, f.resources + 68, 0x7FFFFFF0); },
     "offset past the end"},
    {"data entry cut by the directory's end", [](PeFile& f) { store_le32(f.bytes, f.resources + 68, 90); },
     "truncated"},
    {"data outside every section", [](PeFile& f) { store_le32(f.bytes, f.resources + 76, 0x50); },
     "outside every section"},
    {"data past its section", [](PeFile& f) { store_le32(f.bytes, f.resources + 80, 0x100000); },
     "runs past its section"},
};

// The export directory, on a file with exports only: the directory at the
// section's start (24 name count, 32 name table), the name table at 40.
const BadPe kBadExports[] = {
    {"more names than the section", [](PeFile& f) { store_le32(f.bytes, f.exports + 24, 0x8000); },
     "runs past its section"},
    {"more names than ordinals", [](PeFile& f) { store_le32(f.bytes, f.exports + 24, 0x40000000); },
     "more export names than a module has ordinals"},
    {"name outside every section", [](PeFile& f) { store_le32(f.bytes, f.exports + 40, 0x10); },
     "outside every section"},
    {"last name running past its section",
     [](PeFile& f) {
       // "Initialize" and everything after it up to the section's end: the
       // NUL that ends it is then in the file's padding, outside the section.
       const std::size_t name = kPeSectionOffset + load_le32(f.bytes, f.exports + 48) - kPeSectionRva;
       // The section's size comes from its header field at +8. Added to the section's file offset,
       // it gives the file offset where the section ends.
       const std::size_t end = kPeSectionOffset + load_le32(f.bytes, f.section_header + 8);
       // Overwrites every byte from the name up to the section's end, so no NUL is left inside the
       // section.
       for (std::size_t at = name; at < end; ++at) f.bytes[at] = 'x';
     },
     "runs past its section"},
    {"directory past its section",
     [](PeFile& f) {
       // Points export directory entry 0 to 8 bytes before the section's end. The 40-byte export
       // directory then cannot fit inside the section.
       store_le32(f.bytes, directories(f), kPeSectionRva + load_le32(f.bytes, f.section_header + 8) - 8);
     },
     "runs past its section"},
};

// One refusal case: the change to make, the format, whether it applies to the exports-only file or
// to the one-resource file, and the printed name. PrintTo makes gtest show `what` instead of the
// struct's bytes.
struct BadPeCase {
  BadPe bad;
  bool pe32_plus;
  bool exports;
  std::string what;
  friend void PrintTo(const BadPeCase& c, std::ostream* out) { *out << c.what; }
};

// Runs every case for both formats. That gives 25 header and resource cases plus 5 export cases
// for each format, 60 in all. Names get a "pe32 " or "pe32plus " prefix, and export cases also get
// "exports ".
std::vector<BadPeCase> bad_pe_cases() {
  std::vector<BadPeCase> cases;
  for (bool plus : {false, true}) {
    const std::string kind = plus ? "pe32plus " : "pe32 ";
    for (const BadPe& bad : kBadPeFiles) cases.push_back({bad, plus, false, kind + bad.what});
    for (const BadPe& bad : kBadExports) cases.push_back({bad, plus, true, kind + "exports " + bad.what});
  }
  return cases;
}

class BadPeFile : public ::testing::TestWithParam<BadPeCase> {};

TEST_P(BadPeFile, IsRefused) {
  const BadPeCase& c = GetParam();
  // Export cases change the exports-only file and all others change the one-resource file, so each
  // offset in the tables lands on the layout described above it.
  PeFile file = c.exports ? BuildPe(c.pe32_plus, kExports, {}) : one_resource(c.pe32_plus);
  c.bad.change(file);
  try {
    // The error may come from the constructor, from export reading or from resource reading, so
    // all three run. Reaching FAIL means the changed file was accepted.
    const PeImage image(file.bytes);
    (void)image.export_names();
    (void)image.resources();
    FAIL() << "read " << c.what;
  } catch (const EBinaryImageError& e) {
    // Only a substring of the message is checked, so the wording around it may change.
    EXPECT_THAT(e.what(), HasSubstr(c.bad.error));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadPeFile, ::testing::ValuesIn(bad_pe_cases()), testing::NameOf<BadPeCase>);

TEST_P(PeKind, HostileCopiesFailCleanly) {
  const std::vector<std::uint8_t> res = package_res("kxpack_a");
  // Parses the package's .res file once and turns it into builder input, before the large entries
  // are dropped.
  std::vector<PeResource> small = pe_resources_of(parse_res_file(res));
  // The small ones: a sweep over the pictures' bytes would tell nothing new.
  std::erase_if(small, [](const PeResource& s) { return s.data.size() > 200; });
  // Builds the smaller file with exports, so the sweep reaches both the export and the resource
  // directories.
  const PeFile file = BuildPe(GetParam(), kExports, small);
  testing::sweep(file.bytes, [](std::span<const std::uint8_t> bytes) {
    // Each copy that sweep hands over is read through every reader, so any header, export or
    // resource path can be reached.
    const PeImage image(bytes);
    (void)image.export_names();
    (void)image.resources();
  });
}

// Names the two runs Pe32 and Pe32Plus instead of gtest's default 0 and 1.
INSTANTIATE_TEST_SUITE_P(Kinds, PeKind, ::testing::Bool(),
                         [](const auto& test) { return test.param ? std::string("Pe32Plus") : std::string("Pe32"); });

}  // namespace
}  // namespace korlix::resources
