// Small components with published properties, for exercising the class
// library without the real component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <korlix/vcl/classes.h>
#include <korlix/vcl/typinfo.h>

namespace korlix::vcl::testing {

// Enabled: Boolean, default True. Level: Byte, default 1. Count: Integer,
// default 0. Serial: Word, read-only. Every setter call is logged by name.
class TTestWidget : public TComponent {
 public:
  explicit TTestWidget(TComponent* owner) : TComponent(owner) {}

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; log_.emplace_back("Enabled"); }
  std::uint8_t Level() const { return level_; }
  void SetLevel(std::uint8_t value) { level_ = value; log_.emplace_back("Level"); }
  std::int32_t Count() const { return count_; }
  void SetCount(std::int32_t value) { count_ = value; log_.emplace_back("Count"); }
  std::uint16_t Serial() const { return 42; }

  const std::vector<std::string>& setter_log() const { return log_; }

 private:
  bool enabled_ = true;
  std::uint8_t level_ = 1;
  std::int32_t count_ = 0;
  std::vector<std::string> log_;
};

// Adds Columns: Word with no default, so it is always stored.
class TTestPanel : public TTestWidget {
 public:
  explicit TTestPanel(TComponent* owner) : TTestWidget(owner) {}

  std::uint16_t Columns() const { return columns_; }
  void SetColumns(std::uint16_t value) { columns_ = value; }

 private:
  std::uint16_t columns_ = 0;
};

const TClassInfo& TestWidgetClassInfo();
const TClassInfo& TestPanelClassInfo();
// A registered class that cannot be created by name.
const TClassInfo& TestAbstractClassInfo();

// Registers the test classes for the lifetime of the object.
class RegisteredTestClasses {
 public:
  RegisteredTestClasses();
  ~RegisteredTestClasses();
  RegisteredTestClasses(const RegisteredTestClasses&) = delete;
  RegisteredTestClasses& operator=(const RegisteredTestClasses&) = delete;
};

}  // namespace korlix::vcl::testing
