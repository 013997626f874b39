// The design host loads each package at run time, installs it, creates the
// component from the palette and streams it in a form; loading and unloading
// run nothing of the component's.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/platform/backend.h>
#include <korlix/vcl/classes.h>
#include <korlix/vcl/design_host.h>
#include <korlix/vcl/forms.h>

#include "package_files.h"

namespace korlix::vcl {
namespace {

// Owns an emulated platform, and through ScopedBackend makes it the platform backend for the
// test's lifetime. use_ is declared after pc_, so it is constructed after the platform and
// destroyed before it.
class DesignHost : public ::testing::TestWithParam<PackageFile> {
 protected:
  DesignHost() : use_(pc_) {}
  // Counts only journal entries from the platform source. Driver-side entries are counted
  // separately by source.
  std::size_t platform_calls() { return pc_.journal().count(machine::Source::platform); }

  emulated::EmulatedPlatform pc_;
  platform::ScopedBackend use_;
};

// A load adds exactly one palette entry, on page Drivers, and makes TKorlix findable by name.
// Unloading removes both.
TEST_P(DesignHost, RegistersOneClassOnThePageDrivers) {
  TDesignHost host;
  TPackage& package = host.LoadPackage(GetParam().library);
  EXPECT_EQ(package.name(), GetParam().name);
  ASSERT_EQ(host.Palette().size(), 1u);
  EXPECT_EQ(host.Palette()[0].page, "Drivers");
  EXPECT_EQ(host.Palette()[0].component->name, "TKorlix");
  EXPECT_NE(FindClass("TKorlix"), nullptr);
  host.UnloadPackage(GetParam().name);
  EXPECT_TRUE(host.Palette().empty());
  EXPECT_EQ(FindClass("TKorlix"), nullptr);
  // Loading, registering and unloading ran nothing of the component's.
  EXPECT_EQ(platform_calls(), 0u);
  EXPECT_EQ(pc_.journal().count(machine::Source::driver), 0u);
}

TEST_P(DesignHost, PackageInformationTableListsTheUnits) {
  TDesignHost host;
  const TPackageInfoTable& info = host.LoadPackage(GetParam().library).info();
  std::vector<std::string> units;
  // unit_count bounds the units array.
  for (std::uint32_t i = 0; i < info.unit_count; ++i) units.emplace_back(info.units[i].name);
  const std::string name = GetParam().name;
  // kxpack_a and kxpack_b list the system units, then Port_32, then their own unit, with Windows
  // and Messages flagged weak. The other packages list their own unit first, then PORT_32 and
  // SysInit.
  if (name == "kxpack_a" || name == "kxpack_b") {
    EXPECT_EQ(units, (std::vector<std::string>{"Sysinit", "Windows", "Messages", "Port_32", name}));
    EXPECT_NE(info.units[1].flags & kUnitWeak, 0u);
    EXPECT_NE(info.units[2].flags & kUnitWeak, 0u);
  } else {
    EXPECT_EQ(units, (std::vector<std::string>{name, "PORT_32", "SysInit"}));
  }
}

TEST_P(DesignHost, CreatesTheComponentAndRoundTripsAForm) {
  TDesignHost host;
  host.LoadPackage(GetParam().library);
  auto form = std::make_unique<TComponent>(nullptr);
  TComponent* component = host.CreateComponent("TKorlix", form.get());
  ASSERT_NE(component, nullptr);
  component->SetName("Korlix1");
  EXPECT_EQ(component->ClassName(), "TKorlix");
  // The constructor asks the platform and touches neither driver nor service.
  EXPECT_EQ(pc_.journal().count("GetVersion"), 1u);
  EXPECT_EQ(pc_.journal().count("CreateFileA") + pc_.journal().count("OpenSCManagerA"), 0u);

  const std::string text = WriteComponentText(*component);
  // LPTNumber is written even at 0, while HardAccess shows up only after it was read.
  EXPECT_EQ(text, "object Korlix1: TKorlix\n  LPTNumber = 0\nend\n");
  auto other = std::make_unique<TComponent>(nullptr);
  TComponent* loaded = ReadComponentText("object Korlix2: TKorlix\n  HardAccess = False\nend\n", other.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(WriteComponentText(*loaded), "object Korlix2: TKorlix\n  LPTNumber = 0\n  HardAccess = False\nend\n");
  // Components go before their package.
  form.reset();
  other.reset();
  // An unknown class name throws rather than returning null.
  EXPECT_THROW(host.CreateComponent("TNothing", nullptr), EPackageError);
}

// A missing file, a library without the package entry points and a second load of the same package
// each throw. Only the one good load stays recorded.
TEST(DesignHostErrors, RefusesWhatIsNoPackage) {
  TDesignHost host;
  EXPECT_THROW(host.LoadPackage("/nonexistent/kxpack_z.so"), EPackageError);
  EXPECT_THROW(host.LoadPackage("libc.so.6"), EPackageError);  // a library without the entry points
  host.LoadPackage(kPackageFiles[1].library);
  EXPECT_THROW(host.LoadPackage(kPackageFiles[1].library), EPackageError);  // loaded already
  EXPECT_EQ(host.packages().size(), 1u);
}

TEST(DesignHostErrors, TwoPackagesShareOnePalette) {
  TDesignHost host;
  host.LoadPackage(kPackageFiles[0].library);
  EXPECT_EQ(host.Palette().size(), 1u);
  host.UnloadPackage("kxpack_a");
  host.LoadPackage(kPackageFiles[3].library);
  EXPECT_EQ(host.Palette().size(), 1u);
}

// A second package that also registers TKorlix is refused with a message naming the class. The
// first class info stays in place, and once it is unloaded the refused package loads, so the
// refusal registered nothing.
TEST(DesignHostErrors, ASecondBuildOfTheComponentIsRefusedAndLeavesNothingBehind) {
  TDesignHost host;
  host.LoadPackage(kPackageFiles[0].library);
  const TClassInfo* first = host.Palette().at(0).component;
  try {
    host.LoadPackage(kPackageFiles[1].library);
    FAIL() << "a second TKorlix was installed";
  } catch (const EPackageError& e) {
    EXPECT_NE(std::string(e.what()).find("TKorlix"), std::string::npos) << e.what();
  }
  ASSERT_EQ(host.packages().size(), 1u);
  ASSERT_EQ(host.Palette().size(), 1u);
  EXPECT_EQ(host.Palette()[0].component, first);
  EXPECT_EQ(FindClass("TKorlix"), first);
  // The refused package left no class behind: it installs once the first goes.
  host.UnloadPackage(kPackageFiles[0].name);
  EXPECT_EQ(FindClass("TKorlix"), nullptr);
  host.LoadPackage(kPackageFiles[1].library);
  EXPECT_EQ(host.Palette().size(), 1u);
}

// Runs each fixture test once per package file and names each run after the package.
INSTANTIATE_TEST_SUITE_P(Packages, DesignHost, ::testing::ValuesIn(kPackageFiles),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace korlix::vcl
