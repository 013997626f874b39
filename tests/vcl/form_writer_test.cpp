// Writing component trees as text forms.
#include <string>

#include <gtest/gtest.h>

#include <korlix/vcl/classes.h>
#include <korlix/vcl/forms.h>

#include "test_widgets.h"

namespace korlix::vcl {
namespace {

using testing::RegisteredTestClasses;
using testing::TTestPanel;
using testing::TTestWidget;

// Keeps the test classes registered while each test runs.
class FormWriter : public ::testing::Test {
 protected:
  RegisteredTestClasses registered_;
};

// Enabled True, Level 1 and Count 0 are their defaults and Serial is read-only, so no property
// line is written.
TEST_F(FormWriter, DefaultsOnlyGiveAnEmptyObject) {
  TTestWidget widget(nullptr);
  widget.SetName("Widget1");
  EXPECT_EQ(WriteComponentText(widget), "object Widget1: TTestWidget\nend\n");
}

TEST_F(FormWriter, UnnamedComponentHasNoColon) {
  TTestWidget widget(nullptr);
  EXPECT_EQ(WriteComponentText(widget), "object TTestWidget\nend\n");
}

// The setters are called in the reverse order, yet the lines follow the property table (Enabled,
// Level, Count), and read-only Serial never appears.
TEST_F(FormWriter, WritesChangedValuesInDeclarationOrder) {
  TTestWidget widget(nullptr);
  widget.SetName("Widget1");
  widget.SetCount(-5);
  widget.SetLevel(200);
  widget.SetEnabled(false);
  EXPECT_EQ(WriteComponentText(widget),
            "object Widget1: TTestWidget\n"
            "  Enabled = False\n"
            "  Level = 200\n"
            "  Count = -5\n"
            "end\n");
}

// Inner's Columns = 0 is written even at its initial value because Columns declares no default.
// Owned components are nested in the order they were created.
TEST_F(FormWriter, NestsOwnedComponentsInInsertionOrder) {
  TTestPanel panel(nullptr);
  panel.SetName("Panel1");
  panel.SetColumns(3);
  auto* inner = new TTestPanel(&panel);
  inner->SetName("Inner");
  auto* deep = new TTestWidget(inner);
  deep->SetCount(2147483647);
  auto* last = new TTestWidget(&panel);
  last->SetName("Last");
  last->SetEnabled(false);
  // Re-enabling puts it back to its default, so it is not stored.
  last->SetEnabled(true);

  EXPECT_EQ(WriteComponentText(panel),
            "object Panel1: TTestPanel\n"
            "  Columns = 3\n"
            "  object Inner: TTestPanel\n"
            "    Columns = 0\n"
            "    object TTestWidget\n"
            "      Count = 2147483647\n"
            "    end\n"
            "  end\n"
            "  object Last: TTestWidget\n"
            "  end\n"
            "end\n");
}

}  // namespace
}  // namespace korlix::vcl
