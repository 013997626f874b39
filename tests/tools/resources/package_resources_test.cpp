// What each built package library carries: its resources, read from the
// library file as the design host reads them, against what each package
// says of itself.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <korlix/resources/binary_image.h>
#include <korlix/resources/resources.h>

#include "package_assets.h"

namespace korlix::resources {
namespace {

using testing::asset;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Strings = std::vector<std::pair<std::string, std::string>>;

// One built package and what it must carry. library and res_file are paths to the built library
// and to the .res file its build wrote.
struct PackageCase {
  std::string_view name;
  const char* library;
  const char* res_file;
  std::array<std::uint16_t, 4> version;
  PackageProducer producer;
  std::uint8_t producer_version;
  std::string_view required;
  bool run_time;
  bool never_build;
  std::vector<PackageInfoUnit> units;
  std::string_view description;  // empty: the package has none
  bool icon;
};

// The table is built on the first call and shared by every instance afterwards.
const std::vector<PackageCase>& cases() {
  // C++Builder packages: SysInit, the weakly packaged Windows and Messages,
  // the component's unit, their own unit. Delphi packages: their own first.
  static const std::vector<PackageCase> kCases{
      {.name = "kxpack_a",
       .library = KORLIX_KXPACK_A_FILE,
       .res_file = KORLIX_KXPACK_A_RES,
       .version = {1, 0, 0, 0},
       .producer = PackageProducer::cpp_builder,
       .producer_version = 4,
       .required = "VCL40",
       .run_time = true,
       .never_build = true,
       .units = {{"Sysinit", false}, {"Windows", true}, {"Messages", true}, {"Port_32", false}, {"kxpack_a", false}},
       .description = "C:\\KORLIX\\PACKAGES\\KXPACK_A.BPK",
       .icon = true},
      {.name = "kxpack_b",
       .library = KORLIX_KXPACK_B_FILE,
       .res_file = KORLIX_KXPACK_B_RES,
       .version = {1, 0, 0, 0},
       .producer = PackageProducer::cpp_builder,
       .producer_version = 3,
       .required = "VCL35",
       .run_time = true,
       .never_build = true,
       .units = {{"Sysinit", false}, {"Windows", true}, {"Messages", true}, {"Port_32", false}, {"kxpack_b", false}},
       .description = "C:\\KORLIX\\PACKAGES\\KXPACK_B.BPK",
       .icon = true},
      {.name = "kxpack_c",
       .library = KORLIX_KXPACK_C_FILE,
       .res_file = KORLIX_KXPACK_C_RES,
       .version = {1, 0, 0, 0},
       .producer = PackageProducer::delphi,
       .producer_version = 4,
       .required = "vcl40",
       .run_time = true,
       .never_build = true,
       .units = {{"kxpack_c", false}, {"PORT_32", false}, {"SysInit", false}},
       .description = "",
       .icon = true},
      {.name = "kxpack_d",
       .library = KORLIX_KXPACK_D_FILE,
       .res_file = KORLIX_KXPACK_D_RES,
       .version = {3, 0, 0, 0},
       .producer = PackageProducer::delphi,
       .producer_version = 3,
       .required = "vcl30",
       .run_time = false,
       .never_build = false,
       .units = {{"kxpack_d", false}, {"PORT_32", false}, {"SysInit", false}},
       .description = "",
       .icon = false},
  };
  return kCases;
}

// Order matters: VersionInformation compares these pairs element by element with the decoded
// string table.
Strings expected_version_strings(const PackageCase& p) {
  if (p.name == "kxpack_d") {
    return {{"CompanyName", "korlix project"},
            {"FileDescription",
             "TKorlix: I/O ports, the parallel port, disk identification and scan codes for applications"},
            {"FileVersion", "3.0.0.0"},
            {"InternalName", "TKorlix"},
            {"LegalCopyright", "Copyright (c) korlix project. Provided as is, without warranty of any kind."},
            {"LegalTrademarks", "TKorlix"},
            {"OriginalFilename", ""},
            {"ProductName", "TKorlix"},
            {"ProductVersion", "3.0.0.0"},
            {"Comments", ""}};
  }
  return {{"CompanyName", ""},           {"FileDescription", ""}, {"FileVersion", "1.0.0.0"}, {"InternalName", ""},
          {"LegalCopyright", ""},        {"LegalTrademarks", ""}, {"OriginalFilename", ""},   {"ProductName", ""},
          {"ProductVersion", "1.0.0.0"}, {"Comments", ""}};
}

class PackageResources : public ::testing::TestWithParam<PackageCase> {
 protected:
  // Each test reads the library file and all its resources afresh.
  void SetUp() override {
    library_ = read_binary_file(GetParam().library);
    resources_ = read_image_resources(library_);
  }

  // Throws when the resource is absent, which fails the calling test instead of leaving it with a
  // dangling reference.
  const ResourceEntry& find(std::uint16_t type, const ResourceId& name) const {
    const ResourceEntry* entry = find_resource(resources_, ResourceId(type), name);
    if (entry == nullptr) throw std::runtime_error("no resource " + name.to_string());
    return *entry;
  }
  bool has(std::uint16_t type, const ResourceId& name) const {
    return find_resource(resources_, ResourceId(type), name) != nullptr;
  }

  std::vector<std::uint8_t> library_;
  std::vector<ResourceEntry> resources_;
};

// For an ELF library, the resource section must hold the .res bytes exactly. For any library, the
// resources read from it must equal those parsed from the .res file, in the same order.
TEST_P(PackageResources, CarriesTheResFileItsBuildWrote) {
  const std::vector<std::uint8_t> res = read_binary_file(GetParam().res_file);
  if (is_elf_image(library_)) {
    const auto section = ElfImage(library_).find_section(kResourceSectionName);
    ASSERT_TRUE(section.has_value());
    EXPECT_TRUE(std::equal(section->begin(), section->end(), res.begin(), res.end()));
  }
  const std::vector<ResourceEntry> expected = parse_res_file(res);
  // ASSERT, because the loop below indexes both lists with the same index.
  ASSERT_EQ(resources_.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name.to_string());
    EXPECT_EQ(resources_[i].type, expected[i].type);
    EXPECT_EQ(resources_[i].name, expected[i].name);
    EXPECT_EQ(resources_[i].language, expected[i].language);
    EXPECT_TRUE(std::equal(resources_[i].data.begin(), resources_[i].data.end(), expected[i].data.begin(),
                           expected[i].data.end()));
  }
}

// Types are listed by number: 2 bitmap, 3 icon, 10 RCDATA, 14 group icon, 16 version. Within
// RCDATA the names run DESCRIPTION, PACKAGEINFO, PACKAGEOPTIONS. Every resource must carry
// language 0x0419.
TEST_P(PackageResources, CarriesExactlyItsResourcesAllInRussian) {
  std::vector<std::string> found;
  for (const ResourceEntry& entry : resources_) {
    found.push_back(entry.type.to_string() + " " + entry.name.to_string());
    EXPECT_EQ(entry.language, 0x0419) << found.back();
  }
  std::vector<std::string> expected{"#2 TKORLIX"};
  if (GetParam().icon) expected.push_back("#3 #1");
  if (!GetParam().description.empty()) expected.push_back("#10 DESCRIPTION");
  expected.insert(expected.end(), {"#10 PACKAGEINFO", "#10 PACKAGEOPTIONS"});
  if (GetParam().icon) expected.push_back("#14 MAINICON");
  expected.push_back("#16 #1");
  EXPECT_THAT(found, ElementsAreArray(expected));
}

// Each row holds 24 pixels of 4 bits, so 12 bytes, already a multiple of 4; 24 rows give 288 pixel
// bytes.
TEST_P(PackageResources, PaletteBitmapIsTheOneChipPicture) {
  const ResourceEntry& entry = find(kRtBitmap, ResourceId("TKORLIX"));
  const BitmapHeader bitmap = decode_bitmap(entry.data);
  EXPECT_EQ(bitmap.width, 24);
  EXPECT_EQ(bitmap.height, 24);
  EXPECT_EQ(bitmap.planes, 1);
  EXPECT_EQ(bitmap.bit_count, 4);
  EXPECT_EQ(bitmap.compression, kBiRgb);
  EXPECT_EQ(bitmap.palette_entries, 16u);
  EXPECT_EQ(bitmap.pixels.size(), 12u * 24u);
  // Olive (blue 0, green 0x80, red 0x80) in the lower left corner: the
  // palette's transparent colour.
  EXPECT_THAT(std::vector<std::uint8_t>(bitmap.palette.begin() + 12, bitmap.palette.begin() + 16),
              ElementsAre(0x00, 0x80, 0x80, 0x00));
  // The high nibble of the first pixel byte is the first pixel of the first stored row.
  EXPECT_EQ(bitmap.pixels[0] >> 4, 3);
  // The same bytes in every package: those of the picture file.
  const std::vector<std::uint8_t> bmp = asset("tkorlix.bmp");
  // The resource lacks the picture file's 14-byte file header, so the comparison starts 14 bytes
  // into the file.
  EXPECT_TRUE(std::equal(entry.data.begin(), entry.data.end(), bmp.begin() + 14, bmp.end()));
}

TEST_P(PackageResources, VersionInformation) {
  const PackageCase& p = GetParam();
  // The version resource is number 1; 0x04E3 in the translation below is code page 1251.
  const VersionInfo info = decode_version_info(find(kRtVersion, ResourceId(std::uint16_t{1})).data);
  EXPECT_EQ(info.fixed.file_version, p.version);
  EXPECT_EQ(info.fixed.product_version, p.version);
  // File type 1 (VFT_APP) and file OS 4 (VOS__WINDOWS32), the same values the .rc script writes as
  // FILETYPE 0x1 and FILEOS 0x4.
  EXPECT_EQ(info.fixed.file_type, 1u);
  EXPECT_EQ(info.fixed.file_os, 4u);
  EXPECT_EQ(info.fixed.flags, 0u);
  EXPECT_EQ(info.fixed.file_subtype, 0u);
  ASSERT_EQ(info.string_tables.size(), 1u);
  EXPECT_EQ(info.string_tables[0].key, "041904E3");
  EXPECT_THAT(info.string_tables[0].entries, ElementsAreArray(expected_version_strings(p)));
  EXPECT_THAT(info.translations, ElementsAre(VersionTranslation{0x0419, 0x04E3}));
}

TEST_P(PackageResources, PackageInformation) {
  const PackageCase& p = GetParam();
  const PackageInfoRecord info = decode_package_info(find(kRtRcData, ResourceId("PACKAGEINFO")).data);
  EXPECT_EQ(info.producer, p.producer);
  EXPECT_EQ(info.producer_version, p.producer_version);
  // Every package is a design-time package; only run_time and never_build differ from row to row.
  EXPECT_TRUE(info.design_time);
  EXPECT_EQ(info.run_time, p.run_time);
  EXPECT_EQ(info.never_build, p.never_build);
  EXPECT_THAT(info.required_packages, ElementsAre(std::string(p.required)));
  EXPECT_THAT(info.units, ElementsAreArray(p.units));
}

// Example: kxpack_b must say Compiler=C++Builder 3, Usage=DesignAndRunTime and
// Output=kxpack_b.bpl.
TEST_P(PackageResources, PackageOptionsName) {
  const PackageCase& p = GetParam();
  const auto options = decode_package_options(find(kRtRcData, ResourceId("PACKAGEOPTIONS")).data);
  ASSERT_FALSE(options.empty());
  const std::string compiler =
      (p.producer == PackageProducer::delphi ? "Delphi " : "C++Builder ") + std::to_string(p.producer_version);
  EXPECT_THAT(options, ::testing::Contains(std::pair<std::string, std::string>("Compiler", compiler)));
  EXPECT_THAT(options, ::testing::Contains(std::pair<std::string, std::string>(
                           "Usage", p.run_time ? "DesignAndRunTime" : "DesignTime")));
  EXPECT_THAT(options,
              ::testing::Contains(std::pair<std::string, std::string>("Output", std::string(p.name) + ".bpl")));
}

TEST_P(PackageResources, DescriptionIsTheBuildPathInUtf16) {
  const PackageCase& p = GetParam();
  // A package without a description must not carry a DESCRIPTION resource at all.
  if (p.description.empty()) {
    EXPECT_FALSE(has(kRtRcData, ResourceId("DESCRIPTION")));
    return;
  }
  const ResourceEntry& entry = find(kRtRcData, ResourceId("DESCRIPTION"));
  EXPECT_EQ(decode_utf16_text(entry.data), p.description);
  // One NUL unit follows the text: kxpack_a's 31-character path takes 2 * 32 = 64 bytes.
  ASSERT_EQ(entry.data.size(), 2 * (p.description.size() + 1));
  // The first three units show the low byte first, i.e. little-endian.
  EXPECT_THAT(std::vector<std::uint8_t>(entry.data.begin(), entry.data.begin() + 6),
              ElementsAre('C', 0, ':', 0, '\\', 0));
}

TEST_P(PackageResources, MainIconIsOne32By32SixteenColourImage) {
  // A package without a main icon must carry neither the group nor icon number 1.
  if (!GetParam().icon) {
    EXPECT_FALSE(has(kRtGroupIcon, ResourceId("MAINICON")));
    EXPECT_FALSE(has(kRtIcon, ResourceId(std::uint16_t{1})));
    return;
  }
  const std::vector<IconGroupEntry> group = decode_icon_group(find(kRtGroupIcon, ResourceId("MAINICON")).data);
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group[0].width, 32);
  EXPECT_EQ(group[0].height, 32);
  EXPECT_EQ(group[0].colour_count, 16);
  EXPECT_EQ(group[0].planes, 1);
  EXPECT_EQ(group[0].bit_count, 4);
  // The group entry's icon_id names the RT_ICON resource, and its bytes field must equal that
  // resource's size.
  const ResourceEntry& image = find(kRtIcon, ResourceId(group[0].icon_id));
  EXPECT_EQ(image.data.size(), group[0].bytes);
  const BitmapHeader header = decode_icon_image(image.data);
  EXPECT_EQ(header.width, 32);
  EXPECT_EQ(header.height, 32);
  EXPECT_EQ(header.bit_count, 4);
  EXPECT_EQ(header.palette_entries, 16u);
  // The mask has 1 bit per pixel: 32 bits make 4 bytes per row, already 4-aligned, and 32 rows
  // give 128 bytes.
  EXPECT_EQ(header.mask.size(), 4u * 32u);
}

// Instances are named by package, e.g. Packages/PackageResources.VersionInformation/kxpack_d.
INSTANTIATE_TEST_SUITE_P(Packages, PackageResources, ::testing::ValuesIn(cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace korlix::resources
