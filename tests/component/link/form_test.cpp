// TKorlix in a text form: what a form stores and how loading goes through
// the setters.

#include <korlix/vcl/forms.h>
#include <korlix/vcl/typinfo.h>

#include "link_test_support.h"

namespace korlix::testing {
namespace {

class Forms : public ::testing::Test {
 protected:
  // Registering the class lets ReadComponentText create a TKorlix from its name in the text.
  // TearDown unregisters it, so each test starts with the same registry.
  void SetUp() override { vcl::RegisterClass(TKorlix::ClassInfo()); }
  void TearDown() override { vcl::UnRegisterClass(TKorlix::ClassInfo()); }
  TestMachine m_;
};

TEST_F(Forms, PublishedPropertiesWithTheirDefaults) {
  const auto props = vcl::GetPropList(TKorlix::ClassInfo());
  // There are three published properties, in this order. ActiveHW is read-only and has no default,
  // so it is never written to a form.
  ASSERT_EQ(props.size(), 3u);
  EXPECT_EQ(props[0]->name, "ActiveHW");
  EXPECT_TRUE(props[0]->read_only());
  EXPECT_FALSE(props[0]->default_value.has_value());
  EXPECT_EQ(props[1]->name, "LPTNumber");
  EXPECT_EQ(props[1]->type->name, "Byte");
  EXPECT_EQ(props[1]->default_value, 1);
  EXPECT_EQ(props[2]->name, "HardAccess");
  EXPECT_EQ(props[2]->type->name, "Boolean");
  // The default 1 is True for the Boolean property.
  EXPECT_EQ(props[2]->default_value, 1);
}

TEST_F(Forms, FreshObjectStoresLptNumberZero) {
  auto k = make_korlix();
  k->SetName("Korlix1");
  // A fresh object's LPTNumber is 0, which differs from the default 1, so it is stored. HardAccess
  // is True, equal to its default, so it is left out.
  EXPECT_EQ(vcl::WriteComponentText(*k), "object Korlix1: TKorlix\n  LPTNumber = 0\nend\n");
  EXPECT_EQ(k->ClassName(), "TKorlix");
}

TEST_F(Forms, OpenObjectStoresOnlyWhatDiffersFromDefaults) {
  auto k = make_korlix();
  k->SetName("Korlix1");
  ASSERT_TRUE(k->OpenDriver());
  // After a successful open, LPTNumber is 1 and HardAccess True, both defaults, so nothing is
  // stored.
  EXPECT_EQ(vcl::WriteComponentText(*k), "object Korlix1: TKorlix\nend\n");
  k->SetHardAccess(false);
  k->SetLPTNumber(2);
  EXPECT_EQ(vcl::WriteComponentText(*k), "object Korlix1: TKorlix\n  LPTNumber = 2\n  HardAccess = False\nend\n");
}

TEST_F(Forms, LoadingGoesThroughTheSettersAndOpensNothing) {
  auto owner = std::make_unique<vcl::TComponent>(nullptr);
  const auto before = m_.journal().last_sequence();
  vcl::TComponent* loaded =
      vcl::ReadComponentText("object Korlix1: TKorlix\n  LPTNumber = 0\n  HardAccess = False\nend\n", owner.get());
  auto* k = dynamic_cast<TKorlix*>(loaded);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->Name(), "Korlix1");
  EXPECT_EQ(k->Owner(), owner.get());
  EXPECT_FALSE(k->ActiveHW());
  EXPECT_FALSE(k->HardAccess());
  EXPECT_EQ(k->LPTNumber(), 0);  // SetLPTNumber does nothing on a closed link
  // The only calls are the two that construction itself makes; loading opens no driver.
  for (const auto& call : m_.calls_since(before)) {
    EXPECT_TRUE(call == "GetVersion" || call == "GetWindowsDirectoryA") << call;
  }
  // HardAccess False from the form does not survive OpenDriver.
  ASSERT_TRUE(k->OpenDriver());
  EXPECT_TRUE(k->HardAccess());
}

TEST_F(Forms, ActiveHWCannotBeLoaded) {
  auto owner = std::make_unique<vcl::TComponent>(nullptr);
  EXPECT_THROW(vcl::ReadComponentText("object K: TKorlix\n  ActiveHW = True\nend\n", owner.get()),
               vcl::EReadError);
  // The failed read leaves the owner with no half-loaded component.
  EXPECT_EQ(owner->ComponentCount(), 0);
}

}  // namespace
}  // namespace korlix::testing
