// Who may open the shipped KORLIXHW.SYS and what its Parameters say, under
// Wine: the device's DACL as a program reads it back, and the settings read
// at the start. (Every Wine user is an administrator, and Wine sends the
// driver no opener's security context: a refused user cannot be shown here;
// the driver core's tests on the emulated Windows show the rule itself.)

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <Port_32.h>
#include <korlix/platform/backend.h>
#include <korlix/platform/windows_backend.h>

#include "forwarding_backend.h"
#include "installed_driver.h"

namespace korlix::wine_test {
namespace {

class WithoutPausesHere final : public korlix::testing::ForwardingBackend {
 public:
  explicit WithoutPausesHere(platform::Backend& target) : ForwardingBackend(target) {}
  void Sleep(win32::DWORD) override {}
};

class DriverSettings : public ::testing::Test {
 protected:
  InstalledDriver installed_;
  std::unique_ptr<platform::Backend> windows_ = platform::make_windows_backend();
  WithoutPausesHere system_{*windows_};
  platform::ScopedBackend use_{system_};
};

TEST_F(DriverSettings, TheDeviceLetsInSystemAdministratorsAndTheNamedGroupOnly) {
  struct Case {
    const char* name;
    const char* allowed_group;  // null: none named
    std::set<std::string> openers;
  } const cases[] = {
      {"no group named", nullptr, {"S-1-5-18", "S-1-5-32-544"}},
      {"Users named", "S-1-5-32-545", {"S-1-5-18", "S-1-5-32-544", "S-1-5-32-545"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> parameters;
    if (c.allowed_group != nullptr) parameters.emplace_back("AllowedGroup", c.allowed_group);
    register_driver_service(parameters);
    // The driver reads its DACL back at the start and does not start with
    // any other: the open succeeding shows the system holds exactly it.
    auto k = std::make_unique<Port_32::TKorlix>(nullptr);
    ASSERT_TRUE(k->OpenDriver());
    const auto openers = driver_device_openers();
    k.reset();
    ASSERT_TRUE(remove_driver_service());
    if (!openers) GTEST_SKIP() << "this system (Wine) shows no device's DACL through its handles";
    EXPECT_EQ(*openers, c.openers);
  }
}

// What the driver reaches for an opener it cannot tell from a member of the
// group (every opener, under Wine) is what Parameters\Ports lists.
TEST_F(DriverSettings, PortsListsWhatAMemberReaches) {
  register_driver_service({{"Ports", "# the FIFO card\n0x300-0x307"}});
  auto k = std::make_unique<Port_32::TKorlix>(nullptr);
  ASSERT_TRUE(k->OpenDriver());
  k->SetPortB(0x307, 0x5A);
  EXPECT_EQ(k->GetPortB(0x307), 0x5A);
  system_.SetLastError(0);
  EXPECT_EQ(k->GetPortB(0x70), 0xFF);
  EXPECT_EQ(system_.GetLastError(), win32::ERROR_ACCESS_DENIED) << "CMOS is not listed";
  EXPECT_EQ(InstalledDriver::ask_pc("journal").find("port 0x0070"), std::string::npos) << "CMOS was not touched";
}

// A setting an administrator wrote that the driver cannot read stops its
// start, with ERROR_INVALID_DATA: a driver that started without it would
// hide the mistake.
TEST_F(DriverSettings, ASettingThatCannotBeReadStopsTheStart) {
  // The 32-bit winedevice.exe keeps a driver whose start failed loaded,
  // holding its file: the tests after it could not put the driver in place.
  if (driver_runs_in_wow64()) GTEST_SKIP() << "Wine's 32-bit winedevice.exe keeps a driver whose start failed";
  struct Case {
    const char* name;
    const char* value;
  } const cases[] = {
      {"AllowedGroup", "Users"},
      {"AllowedGroup", "S-1-5-32-545-"},
      {"Ports", "0x378, 100"},
      {"Ports", "0x310-0x300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.value);
    register_driver_service({{c.name, c.value}});
    EXPECT_EQ(start_driver_service(), std::uint32_t{win32::ERROR_INVALID_DATA});
    ASSERT_TRUE(remove_driver_service());
  }
}

}  // namespace
}  // namespace korlix::wine_test
