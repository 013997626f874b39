// korlix_resgen: the pictures it draws are the files in the source tree, and
// its .rc script says what its .res file holds.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <korlix/resources/binary_image.h>
#include <korlix/resources/resources.h>

#include "package_assets.h"
#include "package_resources.h"
#include "pictures.h"

namespace korlix::resources {
namespace {

using testing::asset;
using ::testing::HasSubstr;
using ::testing::Not;

// Each picture is encoded in memory and must match, byte for byte, the file of the same name in
// the package assets directory.
TEST(Generator, DrawsThePictureFilesOfTheSourceTree) {
  // After a change to the drawing, `korlix_resgen draw` writes the files anew.
  EXPECT_EQ(resgen::encode_bmp(resgen::palette_glyph()), asset("tkorlix.bmp"));
  EXPECT_EQ(resgen::encode_ico(resgen::main_icon()), asset("mainicon.ico"));
}

// Each picture holds one palette index per pixel; each index must be below 16, i.e. an entry of
// kVgaPalette.
TEST(Generator, PicturesUseTheVgaColoursOnly) {
  for (const resgen::Picture& picture : {resgen::palette_glyph(), resgen::main_icon()}) {
    EXPECT_EQ(picture.colours.size(), static_cast<std::size_t>(picture.width * picture.height));
    for (std::uint8_t colour : picture.colours) EXPECT_LT(colour, 16);
  }
  EXPECT_EQ(resgen::kVgaPalette[3], 0x808000u);  // olive, the glyph's transparent colour
  EXPECT_EQ(resgen::kVgaPalette[15], 0xFFFFFFu);
}

// One instance runs for each package name listed in the instantiation below.
class RcScript : public ::testing::TestWithParam<const char*> {};

TEST_P(RcScript, SaysWhatTheResFileHolds) {
  const resgen::PackageRow& row = *resgen::find_package(GetParam());
  const resgen::PackageResources resources = resgen::collect_package_resources(row, KORLIX_PACKAGE_ASSETS);
  // The .res bytes are parsed back so that the RCDATA entries can be checked against the script's
  // side files.
  const std::vector<std::uint8_t> res = resgen::write_res_file(resources);
  const std::vector<ResourceEntry> entries = parse_res_file(res);
  // Every side file's name must start with this output base followed by a dot.
  const resgen::RcScript script = resgen::write_rc_script(resources, "/out/" + std::string(row.name));
  const std::string& rc = script.text;

  // Primary language 0x19 with sublanguage 1 is language id (1 << 10) | 0x19 = 0x0419, the
  // language every package resource carries.
  EXPECT_THAT(rc, HasSubstr("LANGUAGE 0x19, 0x01\n"));
  EXPECT_THAT(rc, HasSubstr("TKORLIX BITMAP \"" + std::string(KORLIX_PACKAGE_ASSETS) + "/tkorlix.bmp\"\n"));
  // Only kxpack_d has version 3; every other row is 1.0.0.0.
  const std::string version = row.name == "kxpack_d" ? "3,0,0,0" : "1,0,0,0";
  EXPECT_THAT(rc, HasSubstr("1 VERSIONINFO\nFILEVERSION " + version + "\nPRODUCTVERSION " + version + "\n"));
  EXPECT_THAT(rc, HasSubstr("FILEOS 0x4\nFILETYPE 0x1\n"));
  // The key is language 0419 followed by code page 04E3 (1251), the same pair as the Translation
  // value.
  EXPECT_THAT(rc, HasSubstr("BLOCK \"041904E3\""));
  EXPECT_THAT(rc, HasSubstr("VALUE \"Translation\", 0x0419, 1251\n"));
  EXPECT_THAT(rc, HasSubstr("VALUE \"OriginalFilename\", \"\"\n"));
  if (row.main_icon) {
    EXPECT_THAT(rc, HasSubstr("MAINICON ICON \"" + std::string(KORLIX_PACKAGE_ASSETS) + "/mainicon.ico\"\n"));
  } else {
    // Without a main icon, the text ICON must not appear anywhere in the script.
    EXPECT_THAT(rc, Not(HasSubstr("ICON")));
  }

  // Each RCDATA record comes from a side file holding the resource's bytes.
  std::size_t records = 0;
  // Entries of other types are skipped. Each RCDATA entry needs a statement naming a side file
  // whose bytes equal the entry's data.
  for (const ResourceEntry& entry : entries) {
    if (!(entry.type == ResourceId(kRtRcData))) continue;
    ++records;
    const std::string name = entry.name.to_string();
    // A side file matches when the script contains the exact statement pairing this entry's name
    // with that file's quoted path.
    const auto side = std::find_if(script.side_files.begin(), script.side_files.end(), [&](const auto& file) {
      return rc.find(name + " RCDATA \"" + file.name + "\"\n") != std::string::npos;
    });
    // ASSERT ends the test here, because the comparisons below dereference side.
    ASSERT_NE(side, script.side_files.end()) << name;
    EXPECT_THAT(side->name, ::testing::StartsWith("/out/" + std::string(row.name) + "."));
    EXPECT_TRUE(std::equal(side->bytes.begin(), side->bytes.end(), entry.data.begin(), entry.data.end())) << name;
  }
  EXPECT_EQ(records, script.side_files.size());
}

// Instances are named by package, e.g. Packages/RcScript.SaysWhatTheResFileHolds/kxpack_a.
INSTANTIATE_TEST_SUITE_P(Packages, RcScript, ::testing::Values("kxpack_a", "kxpack_b", "kxpack_c", "kxpack_d"),
                         [](const auto& test) { return std::string(test.param); });

// Inside quotes each double quote and each backslash is doubled: say "hi" C:\x becomes "say ""hi""
// C:\\x". The side file path built from the output base is quoted the same way.
TEST(Generator, QuotesPathsAndValuesForTheResourceCompiler) {
  resgen::PackageResources resources =
      resgen::collect_package_resources(*resgen::find_package("kxpack_d"), KORLIX_PACKAGE_ASSETS);
  resources.version.strings = {{"Comments", "say \"hi\" C:\\x"}};
  const resgen::RcScript script = resgen::write_rc_script(resources, "/odd \"dir\"/kxpack_d");
  EXPECT_THAT(script.text, HasSubstr("VALUE \"Comments\", \"say \"\"hi\"\" C:\\\\x\"\n"));
  EXPECT_THAT(script.text, HasSubstr("PACKAGEINFO RCDATA \"/odd \"\"dir\"\"/kxpack_d.packageinfo.bin\"\n"));
}

}  // namespace
}  // namespace korlix::resources
