/*
 * Builds the class records for the test components and registers them while a
 * RegisteredTestClasses lives. Each record names the class, points at its parent's record, ties it
 * to the C++ type through typeid, lists its own properties and gives a factory that creates the
 * object under an owner. TTestAbstract has no factory. The property rows bind getters and setters
 * to TTestWidget and TTestPanel members and give the default that decides storing, or std::nullopt
 * when none is declared.
 */
#include "test_widgets.h"

namespace korlix::vcl::testing {
namespace {

class TTestAbstract : public TComponent {
 public:
  using TComponent::TComponent;
};

// This row order is the order GetPropList and the writer use: Enabled, Level, Serial, Count.
// Serial has no setter, which makes it read-only.
const TPropInfo kWidgetProperties[] = {
    {"Enabled", &kBooleanTypeInfo, make_getter<TTestWidget, &TTestWidget::Enabled>(),
     make_setter<TTestWidget, bool, &TTestWidget::SetEnabled>(), 1},
    {"Level", &kByteTypeInfo, make_getter<TTestWidget, &TTestWidget::Level>(),
     make_setter<TTestWidget, std::uint8_t, &TTestWidget::SetLevel>(), 1},
    {"Serial", &kWordTypeInfo, make_getter<TTestWidget, &TTestWidget::Serial>(), nullptr, std::nullopt},
    {"Count", &kIntegerTypeInfo, make_getter<TTestWidget, &TTestWidget::Count>(),
     make_setter<TTestWidget, std::int32_t, &TTestWidget::SetCount>(), 0},
};

const TPropInfo kPanelProperties[] = {
    {"Columns", &kWordTypeInfo, make_getter<TTestPanel, &TTestPanel::Columns>(),
     make_setter<TTestPanel, std::uint16_t, &TTestPanel::SetColumns>(), std::nullopt},
};

}  // namespace

const TClassInfo& TestWidgetClassInfo() {
  // A function-local static is built once on first call, so every caller gets the same address,
  // which the tests compare.
  static const TClassInfo info{"TTestWidget", &TComponentClassInfo(), &typeid(TTestWidget), kWidgetProperties,
                               [](TComponent* owner) -> TComponent* { return new TTestWidget(owner); }};
  return info;
}

const TClassInfo& TestPanelClassInfo() {
  static const TClassInfo info{"TTestPanel", &TestWidgetClassInfo(), &typeid(TTestPanel), kPanelProperties,
                               [](TComponent* owner) -> TComponent* { return new TTestPanel(owner); }};
  return info;
}

const TClassInfo& TestAbstractClassInfo() {
  static const TClassInfo info{"TTestAbstract", &TComponentClassInfo(), &typeid(TTestAbstract), {}, nullptr};
  return info;
}

RegisteredTestClasses::RegisteredTestClasses() {
  RegisterClass(TestWidgetClassInfo());
  RegisterClass(TestPanelClassInfo());
  RegisterClass(TestAbstractClassInfo());
}

RegisteredTestClasses::~RegisteredTestClasses() {
  UnRegisterClass(TestAbstractClassInfo());
  UnRegisterClass(TestPanelClassInfo());
  UnRegisterClass(TestWidgetClassInfo());
}

}  // namespace korlix::vcl::testing
