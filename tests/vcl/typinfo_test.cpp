// The class registry and published-property queries.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <korlix/vcl/classes.h>
#include <korlix/vcl/typinfo.h>

#include "test_widgets.h"

namespace korlix::vcl {
namespace {

using testing::RegisteredTestClasses;
using testing::TestPanelClassInfo;
using testing::TestWidgetClassInfo;
using testing::TTestPanel;
using testing::TTestWidget;
using ::testing::ElementsAre;

// Each test starts with the three test classes registered and ends with them removed.
class Registry : public ::testing::Test {
 protected:
  RegisteredTestClasses registered_;
};

// Lookup ignores case and also finds the library's own TComponent and TObject; unknown and empty
// names give nullptr.
TEST_F(Registry, FindsClassesByNameWithoutCase) {
  const struct {
    std::string_view name;
    const TClassInfo* expected;
  } cases[] = {
      {"TTestWidget", &TestWidgetClassInfo()}, {"ttestwidget", &TestWidgetClassInfo()},
      {"TTESTPANEL", &TestPanelClassInfo()},   {"TComponent", &TComponentClassInfo()},
      {"tobject", &TObjectClassInfo()},        {"TNothing", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindClass(c.name), c.expected);
  }
}

// ClassInfoOf and ClassType report the record of the object's dynamic type even through a base
// reference. A type with no record reports the library class it derives from, TComponent or
// TObject.
TEST_F(Registry, DescribesObjectsByTheirDynamicClass) {
  class TUnregisteredComponent : public TComponent {
   public:
    using TComponent::TComponent;
  };
  class TPlainObject : public TObject {};

  TTestPanel panel(nullptr);
  const TComponent& as_component = panel;
  EXPECT_EQ(ClassInfoOf(as_component), &TestPanelClassInfo());
  EXPECT_EQ(as_component.ClassName(), "TTestPanel");

  // Unregistered classes fall back to the library class they derive from.
  TUnregisteredComponent component(nullptr);
  EXPECT_EQ(component.ClassType(), &TComponentClassInfo());
  TPlainObject object;
  EXPECT_EQ(object.ClassType(), &TObjectClassInfo());
  EXPECT_EQ(object.ClassName(), "TObject");
}

// Registering the same record again is accepted. A different record whose name matches without
// regard to case, a second record for an already registered typeid, or a name with spaces throws
// EClassError and leaves the registry as it was.
TEST_F(Registry, RejectsADifferentClassUnderARegisteredName) {
  EXPECT_NO_THROW(RegisterClass(TestWidgetClassInfo()));

  const TClassInfo impostor{"TTESTWIDGET", &TComponentClassInfo(), nullptr, {}, nullptr};
  EXPECT_THROW(RegisterClass(impostor), EClassError);
  EXPECT_EQ(FindClass("TTestWidget"), &TestWidgetClassInfo());

  // A second record for an already registered C++ type is a clash as well.
  const TClassInfo alias{"TWidgetAlias", &TComponentClassInfo(), &typeid(TTestWidget), {}, nullptr};
  EXPECT_THROW(RegisterClass(alias), EClassError);
  EXPECT_EQ(FindClass("TWidgetAlias"), nullptr);

  const TClassInfo badly_named{"Not a name", &TComponentClassInfo(), nullptr, {}, nullptr};
  EXPECT_THROW(RegisterClass(badly_named), EClassError);
}

// After removal, an existing widget reports TComponent, and after re-registering it reports
// TTestWidget again, so ClassType is looked up at call time, not fixed at construction.
TEST_F(Registry, UnRegisterRemovesTheRecord) {
  UnRegisterClass(TestWidgetClassInfo());
  EXPECT_EQ(FindClass("TTestWidget"), nullptr);
  TTestWidget widget(nullptr);
  EXPECT_EQ(widget.ClassType(), &TComponentClassInfo());

  // Unregistering an absent record, or one never registered, is harmless.
  UnRegisterClass(TestWidgetClassInfo());
  const TClassInfo never{"TNever", &TComponentClassInfo(), nullptr, {}, nullptr};
  UnRegisterClass(never);

  RegisterClass(TestWidgetClassInfo());
  EXPECT_EQ(widget.ClassType(), &TestWidgetClassInfo());
}

// Keeps list order so that ElementsAre checks order as well as content.
std::vector<std::string_view> names_of(const std::vector<const TPropInfo*>& props) {
  std::vector<std::string_view> names;
  for (const TPropInfo* p : props) names.push_back(p->name);
  return names;
}

// Ancestor properties come first in their table order, then the class's own; TComponent lists
// none.
TEST(PropertyLookup, ListsAncestorsFirst) {
  EXPECT_THAT(names_of(GetPropList(TestPanelClassInfo())), ElementsAre("Enabled", "Level", "Serial", "Count", "Columns"));
  EXPECT_TRUE(GetPropList(TComponentClassInfo()).empty());
}

// Lookup ignores case, returns the declared spelling and sees inherited properties but not a
// descendant's. Name is not among the published properties.
TEST(PropertyLookup, FindsInheritedPropertiesWithoutCase) {
  const TPropInfo* level = GetPropInfo(TestPanelClassInfo(), "LEVEL");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->name, "Level");
  EXPECT_NE(GetPropInfo(TestPanelClassInfo(), "columns"), nullptr);
  EXPECT_EQ(GetPropInfo(TestWidgetClassInfo(), "Columns"), nullptr);
  EXPECT_EQ(GetPropInfo(TestWidgetClassInfo(), "Name"), nullptr);
}

// A class inherits from itself and from each ancestor up to TObject, but not from a descendant.
TEST(PropertyLookup, InheritsFromFollowsParents) {
  EXPECT_TRUE(InheritsFrom(TestPanelClassInfo(), TestPanelClassInfo()));
  EXPECT_TRUE(InheritsFrom(TestPanelClassInfo(), TestWidgetClassInfo()));
  EXPECT_TRUE(InheritsFrom(TestPanelClassInfo(), TObjectClassInfo()));
  EXPECT_FALSE(InheritsFrom(TestWidgetClassInfo(), TestPanelClassInfo()));
}

// stored compares the current value with the declared default, not whether a setter ran: Count set
// to 7 and back to 0 is not stored. Read-only Serial is not stored, while Columns, with no
// default, is stored even at its initial 0.
TEST(PropertyStored, OnlyWritableValuesOffTheirDefault) {
  const struct {
    const char* what;
    std::string_view property;
    std::function<void(TTestPanel&)> change;
    bool stored;
  } cases[] = {
      {"Boolean at default True", "Enabled", [](TTestPanel&) {}, false},
      {"Boolean changed to False", "Enabled", [](TTestPanel& p) { p.SetEnabled(false); }, true},
      {"Byte at default 1", "Level", [](TTestPanel&) {}, false},
      {"Byte changed to 0", "Level", [](TTestPanel& p) { p.SetLevel(0); }, true},
      {"Integer back at its default", "Count", [](TTestPanel& p) { p.SetCount(7); p.SetCount(0); }, false},
      {"read-only, no default", "Serial", [](TTestPanel&) {}, false},
      {"no default declared", "Columns", [](TTestPanel&) {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new panel for each case keeps earlier changes from carrying over.
    TTestPanel panel(nullptr);
    c.change(panel);
    const TPropInfo* prop = GetPropInfo(TestPanelClassInfo(), c.property);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->stored(panel), c.stored);
  }
}

}  // namespace
}  // namespace korlix::vcl
