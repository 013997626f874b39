// Reading text forms: values, layout, errors and clean-up after them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <korlix/vcl/classes.h>
#include <korlix/vcl/forms.h>
#include <korlix/vcl/typinfo.h>

#include "test_widgets.h"

namespace korlix::vcl {
namespace {

using testing::RegisteredTestClasses;
using testing::TestWidgetClassInfo;
using testing::TTestPanel;
using testing::TTestWidget;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Fixture: every test gets the test classes registered and a parentless owner_ that collects
// whatever a read creates, so a test can count owner_'s children to see what a failed read left
// behind.
class FormReader : public ::testing::Test {
 protected:
  // Reads `text` under owner_ and hands the result back as the owner's child.
  TTestWidget& read_widget(std::string_view text) {
    TComponent* component = ReadComponentText(text, &owner_);
    auto* widget = dynamic_cast<TTestWidget*>(component);
    // Throwing here lets a test whose text reads some other root class fail with a message instead
    // of going on with a null pointer.
    if (widget == nullptr) throw std::logic_error("not a TTestWidget");
    return *widget;
  }

  // Declared before owner_: members are built in declaration order and destroyed in reverse, so
  // the classes are registered before owner_ exists and unregistered only after owner_ is gone.
  RegisteredTestClasses registered_;
  TComponent owner_{nullptr};
};

// One child header carries 'Name: Class' and the other only a class. The children must come out in
// text order as Components(0) and Components(1), and the nameless one must have an empty name.
TEST_F(FormReader, CreatesNamedComponentsWithTheirPropertiesAndChildren) {
  TTestWidget& panel = read_widget(
      "object Panel1: TTestPanel\n"
      "  Level = 7\n"
      "  Columns = 4\n"
      "  object Child: TTestWidget\n"
      "    Enabled = False\n"
      "  end\n"
      "  object TTestWidget\n"
      "  end\n"
      "end\n");

  EXPECT_EQ(panel.Owner(), &owner_);
  EXPECT_EQ(panel.Name(), "Panel1");
  EXPECT_EQ(panel.Level(), 7);
  // Columns is declared only on TTestPanel, so this cast also checks that the header's class chose
  // the derived type and not just TTestWidget.
  EXPECT_EQ(dynamic_cast<TTestPanel&>(panel).Columns(), 4);
  ASSERT_EQ(panel.ComponentCount(), 2);
  auto* child = dynamic_cast<TTestWidget*>(panel.Components(0));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->Name(), "Child");
  EXPECT_FALSE(child->Enabled());
  EXPECT_EQ(panel.Components(1)->Name(), "");
}

// Round trip: the tree holds values at the edges of their types (Word 65535, the Integer minimum),
// an unnamed grandchild and a Level of 0 that differs from its default of 1. It is written, read
// back with no owner and written again, and the two texts must be equal.
TEST_F(FormReader, WriteReadWriteIsStable) {
  TTestPanel original(nullptr);
  original.SetName("Panel1");
  original.SetEnabled(false);
  original.SetColumns(65535);
  auto* inner = new TTestPanel(&original);
  inner->SetName("Inner");
  // -2147483647 - 1 spells the Integer minimum without the literal 2147483648, which does not fit
  // in int before it is negated.
  inner->SetCount(-2147483647 - 1);
  // Owned by inner through its constructor and left unnamed, so its header is written without a
  // colon.
  new TTestWidget(inner);
  auto* last = new TTestWidget(&original);
  last->SetName("Last");
  last->SetLevel(0);
  const std::string text = WriteComponentText(original);

  // With a nullptr owner the root belongs to the caller, so the unique_ptr deletes it.
  const std::unique_ptr<TComponent> copy(ReadComponentText(text, nullptr));

  EXPECT_EQ(WriteComponentText(*copy), text);
}

// Each assignment must reach its setter once and in text order, even when a property repeats, so
// the later Level = 3 wins.
TEST_F(FormReader, CallsSettersInLineOrder) {
  const TTestWidget& widget = read_widget(
      "object W: TTestWidget\n"
      "  Count = 1\n"
      "  Level = 2\n"
      "  Enabled = False\n"
      "  Level = 3\n"
      "end\n");
  EXPECT_THAT(widget.setter_log(), ElementsAre("Count", "Level", "Enabled", "Level"));
  EXPECT_EQ(widget.Level(), 3);
}

// Each case reads one property line and compares it through the property's getter as int64, where
// Booleans come back as 0 or 1. Hex values start with $ and take upper or lower case digits. A
// minus may come before the $, leading zeros are allowed, spaces around '=' are optional, and
// property names and True/False ignore case.
TEST_F(FormReader, AcceptsEveryValueForm) {
  const struct {
    std::string_view line;
    std::string_view property;
    std::int64_t expected;
  } cases[] = {
      {"Level = $FF", "Level", 255},
      {"level = $0a", "Level", 10},
      {"Level = 007", "Level", 7},
      {"Count = -7", "Count", -7},
      {"Count = -$10", "Count", -16},
      {"Count = $7FFFFFFF", "Count", 2147483647},
      {"Count = -2147483648", "Count", -2147483647 - 1},
      {"Count=12", "Count", 12},
      {"Enabled = false", "Enabled", 0},
      {"ENABLED = TRUE", "Enabled", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Every case reads a new widget, and each one stays under owner_ until the fixture ends.
    const TTestWidget& widget = read_widget("object TTestWidget\n  " + std::string(c.line) + "\nend\n");
    EXPECT_EQ(GetPropInfo(TestWidgetClassInfo(), c.property)->get(widget), c.expected);
  }
}

// The same tree is written five ways: CRLF endings, blank lines with tabs and indents, all on one
// line in mixed case with no spaces around ':' or '=', escaped bytes before 'object', and bare CR
// endings. Each must give a root W with Level 5 and one child.
TEST_F(FormReader, ToleratesLayout) {
  const std::string_view texts[] = {
      "object W: TTestWidget\r\n  Level = 5\r\n  object C: TTestWidget\r\n  end\r\nend\r\n",
      "\n\n   object W: TTestWidget\n\n\tLevel = 5\n\n  object C: TTestWidget\n  end\n\nend\n\n  \n",
      "OBJECT w : ttestwidget LEVEL=5 Object c:TTestWidget END End",
      "\xEF\xBB\xBFobject W: TTestWidget\n  Level = 5\n  object C: TTestWidget\n  end\nend",
      "object W: TTestWidget\r  Level = 5\r  object C: TTestWidget\r  end\rend\r",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    TTestWidget& widget = read_widget(text);
    // Names keep the case they were written in, so the one-line text gives 'w'.
    EXPECT_TRUE(widget.Name() == "W" || widget.Name() == "w");
    EXPECT_EQ(widget.Level(), 5);
    EXPECT_EQ(widget.ComponentCount(), 1);
    // Each root is deleted before the next read because another root named W under owner_ would
    // clash, as NameClashWithTheOwnersComponentsIsAnError shows.
    delete &widget;
  }
}

// what labels the case in SCOPED_TRACE, and message is a substring that the EReadError text must
// contain.
struct BadForm {
  const char* what;
  std::string text;
  const char* message;
};

TEST_F(FormReader, RejectsBadTextAndLeavesNothingBehind) {
  const std::string widget = "object W: TTestWidget\n";
  // Level is a Byte (0..255) and Count an Integer, so 256 and $100 overflow Level and 2147483648
  // overflows Count. A number past 64 bits fails as a number before any range check. Sibling names
  // clash without regard to case (A and a), and properties must come before nested objects.
  const BadForm cases[] = {
      {"empty text", "", "Line 1: 'object' expected"},
      {"only blank lines", "  \n\n", "Line 3: 'object' expected"},
      {"unknown class", "object A: TFoo\nend\n", "Line 1: Class TFoo not found"},
      {"unknown nested class", widget + "  object B: TBar\n  end\nend\n", "Line 2: Class TBar not found"},
      {"class not creatable", widget + "  object TTestAbstract\n  end\nend\n", "Class TTestAbstract cannot be created"},
      {"TObject is not a component", "object TObject\nend\n", "Class TObject cannot be created"},
      {"unknown property", widget + "  Foo = 1\nend\n", "Line 2: Property Foo does not exist"},
      {"read-only property", widget + "  Serial = 1\nend\n", "Line 2: Property Serial is read-only"},
      {"above Byte", widget + "  Level = 256\nend\n", "Line 2: Value 256 is out of range for property Level (0..255)"},
      {"below Byte", widget + "  Level = -1\nend\n", "out of range"},
      {"hex above Byte", widget + "  Level = $100\nend\n", "out of range"},
      {"above Integer", widget + "  Count = 2147483648\nend\n", "out of range"},
      {"above 64 bits", widget + "  Count = 99999999999999999999\nend\n", "Number out of range"},
      {"number for Boolean", widget + "  Enabled = 1\nend\n", "Invalid value 1 for property Enabled"},
      {"Boolean for number", widget + "  Level = True\nend\n", "Invalid value True for property Level"},
      {"unknown Boolean", widget + "  Enabled = Maybe\nend\n", "Invalid value Maybe"},
      {"missing '='", widget + "  Level 3\nend\n", "Line 2: '=' expected"},
      {"missing value", widget + "  Level =", "Value of property Level expected"},
      {"letters after digits", widget + "  Level = 12abc\nend\n", "Invalid number"},
      {"lone minus", widget + "  Count = -\nend\n", "Invalid number"},
      {"empty hex", widget + "  Count = $\nend\n", "Invalid number"},
      {"string value", widget + "  Level = 'x'\nend\n", "Invalid character '''"},
      {"NUL byte", widget + "  Level = " + '\0' + "\nend\n", "Invalid character #$00"},
      {"missing end", widget + "  Level = 3\n", "Line 3: 'end' expected for the object at line 1"},
      {"missing nested end", widget + "  object C: TTestWidget\nend\n", "Line 4: 'end' expected"},
      {"text after the final end", widget + "end\nend\n", "Line 3: Unexpected text after the final 'end'"},
      {"second object", widget + "end\nobject X: TTestWidget\nend\n", "Line 3: Unexpected text"},
      {"missing name before colon", "object : TTestWidget\nend\n", "Class name expected"},
      {"missing class after colon", "object W: = 1\nend\n", "Class name expected"},
      {"line starting with '='", widget + "  = 3\nend\n", "Line 2: Property name, 'object' or 'end' expected"},
      {"property after nested object", widget + "  object TTestWidget\n  end\n  Level = 2\nend\n",
       "Line 4: 'object' or 'end' expected"},
      {"duplicate sibling names", widget + "  object A: TTestWidget\n  end\n  object a: TTestWidget\n  end\nend\n",
       "Line 4: A component named a already exists"},
      {"overlong identifier", widget + "  " + std::string(256, 'x') + " = 1\nend\n", "Identifier longer than 255"},
      {"overlong line", widget + std::string(5000, ' ') + "end\n", "Line 2: Line longer than 4096"},
  };
  for (const BadForm& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadComponentText(c.text, &owner_);
      ADD_FAILURE() << "no EReadError";
    } catch (const EReadError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    // This is checked after every case, thrown or not, so a leak shows up on the case that caused
    // it.
    EXPECT_EQ(owner_.ComponentCount(), 0);
  }
}

// The root's name is checked against owner_'s existing components without regard to case, and the
// failed read must leave existing as owner_'s only child.
TEST_F(FormReader, NameClashWithTheOwnersComponentsIsAnError) {
  auto* existing = new TComponent(&owner_);
  existing->SetName("Taken");
  EXPECT_THROW(ReadComponentText("object TAKEN: TTestWidget\nend\n", &owner_), EReadError);
  ASSERT_EQ(owner_.ComponentCount(), 1);
  EXPECT_EQ(owner_.Components(0), existing);
}

// Cuts the text at every length from 0 until the final 'end' is complete, so each prefix misses at
// least the last letter of the closing keyword; each must throw and leave owner_ empty.
TEST_F(FormReader, EveryTruncationIsRejectedCleanly) {
  const std::string text =
      "object Panel1: TTestPanel\n"
      "  Level = $1F\n"
      "  object Child: TTestWidget\n"
      "    Count = -12\n"
      "  end\n"
      "end\n";
  // rfind finds the last 'end' and +3 takes in its letters; the trailing newline is left out
  // because text that stops right after 'end' is already complete.
  const std::string_view complete = std::string_view(text).substr(0, text.rfind("end") + 3);
  for (std::size_t n = 0; n < complete.size(); ++n) {
    const std::string prefix = text.substr(0, n);
    SCOPED_TRACE(prefix);
    EXPECT_THROW(ReadComponentText(prefix, &owner_), EReadError);
    EXPECT_EQ(owner_.ComponentCount(), 0);
  }
}

// Builds levels nested TComponent headers followed by as many ends; TComponent has no properties,
// so only the nesting is tested.
std::string nested_components(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "object TComponent\n";
  for (int i = 0; i < levels; ++i) text += "end\n";
  return text;
}

TEST_F(FormReader, BoundsNestingDepth) {
  const std::unique_ptr<TComponent> deepest_allowed(ReadComponentText(nested_components(32), nullptr));
  const TComponent* c = deepest_allowed.get();
  int levels = 1;
  // Walks the chain of single children down, counting the root as level 1.
  while (c->ComponentCount() == 1) {
    c = c->Components(0);
    ++levels;
  }
  EXPECT_EQ(levels, 32);

  try {
    ReadComponentText(nested_components(33), &owner_);
    ADD_FAILURE() << "no EReadError";
  } catch (const EReadError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Line 33: Objects nested deeper than 32 levels"));
  }
  EXPECT_EQ(owner_.ComponentCount(), 0);
  // Far deeper text must fail the same way, not exhaust the stack.
  EXPECT_THROW(ReadComponentText(nested_components(100000), &owner_), EReadError);
}

// A separate suite on the same fixture for ReadComponentTextInto, which loads text into an
// existing instance instead of creating the root.
class FormReaderInto : public FormReader {};

TEST_F(FormReaderInto, LoadsNameAndPropertiesIntoTheInstance) {
  TTestWidget widget(&owner_);
  // The header's class is written in lower case and still matches, like the case-insensitive
  // lookup in FindClass.
  ReadComponentTextInto("object Widget1: ttestwidget\n  Level = 9\n  object Child: TTestWidget\n  end\nend\n", widget);
  EXPECT_EQ(widget.Name(), "Widget1");
  EXPECT_EQ(widget.Level(), 9);
  ASSERT_EQ(widget.ComponentCount(), 1);
  EXPECT_EQ(widget.Components(0)->Name(), "Child");

  // An unnamed header leaves the name alone.
  ReadComponentTextInto("object TTestWidget\n  Level = 4\nend\n", widget);
  EXPECT_EQ(widget.Name(), "Widget1");
  EXPECT_EQ(widget.Level(), 4);
}

// The header may name the instance's class or any ancestor: TTestWidget and TComponent both fit a
// TTestPanel. Columns still resolves because properties are looked up on the instance's class, not
// on the header's. A descendant or an unknown class throws.
TEST_F(FormReaderInto, AcceptsAnAncestorClassButNoOther) {
  TTestPanel panel(nullptr);
  ReadComponentTextInto("object P: TTestWidget\n  Columns = 2\nend\n", panel);
  EXPECT_EQ(panel.Columns(), 2);
  ReadComponentTextInto("object Q: TComponent\nend\n", panel);
  EXPECT_EQ(panel.Name(), "Q");

  TTestWidget widget(nullptr);
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"object W: TTestPanel\nend\n", "Line 1: Class TTestPanel does not match TTestWidget"},
      {"object W: TFoo\nend\n", "Line 1: Class TFoo not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ReadComponentTextInto(c.text, widget);
      ADD_FAILURE() << "no EReadError";
    } catch (const EReadError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    // A rejected header must not set the name, so widget stays unnamed.
    EXPECT_EQ(widget.Name(), "");
  }
}

// In the existing widget, what was already assigned (Name W, Level 9) survives the failure. A, its
// child AA and B, all created by this read, are removed, and the Kept child made beforehand stays.
TEST_F(FormReaderInto, FailureKeepsAssignedValuesButDestroysCreatedComponents) {
  TTestWidget widget(nullptr);
  auto* kept = new TTestWidget(&widget);
  kept->SetName("Kept");

  EXPECT_THROW(ReadComponentTextInto(
                   "object W: TTestWidget\n"
                   "  Level = 9\n"
                   "  object A: TTestPanel\n"
                   "    object AA: TTestWidget\n"
                   "    end\n"
                   "  end\n"
                   "  object B: TTestWidget\n"
                   "    Bogus = 1\n"
                   "  end\n"
                   "end\n",
                   widget),
               EReadError);

  EXPECT_EQ(widget.Name(), "W");
  EXPECT_EQ(widget.Level(), 9);
  ASSERT_EQ(widget.ComponentCount(), 1);
  EXPECT_EQ(widget.Components(0), kept);
}

}  // namespace
}  // namespace korlix::vcl
