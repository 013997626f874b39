#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <korlix/machine/fault_plan.h>

namespace korlix::machine {
namespace {

TEST(FaultPlan, NthAlwaysAndWildcard) {
  FaultPlan plan;
  plan.fail_nth("CreateFileA", 2, 5);
  EXPECT_FALSE(plan.check("CreateFileA"));
  EXPECT_EQ(plan.check("CreateFileA"), 5u);
  EXPECT_FALSE(plan.check("CreateFileA"));  // spent

  plan.fail_always("StartServiceA", 1056);
  EXPECT_EQ(plan.check("StartServiceA"), 1056u);
  EXPECT_EQ(plan.check("StartServiceA"), 1056u);
  plan.clear();
  EXPECT_FALSE(plan.check("StartServiceA"));

  // "*" counts platform calls only, not driver functions.
  plan.fail_nth("*", 2, 31);
  EXPECT_FALSE(plan.check("GetVersion"));
  EXPECT_FALSE(plan.check("driver.map"));
  EXPECT_EQ(plan.check("CloseHandle"), 31u);
  EXPECT_EQ(plan.injected(), 3u + 1u);
}

// The platform asks by a Win32 name, the driver by its function's name;
// check() tells them apart by the name. Each is counted where a sweep looks
// for it, remembered under its full name, and reached by its own wildcard.
TEST(FaultPlan, PlatformCallsAndDriverRequestsAreToldApart) {
  FaultPlan plan;
  plan.remember_calls(true);
  plan.fail_always("driver.*", 21);
  plan.fail_always("*", 6);
  plan.fail_nth("driver.map", 1, 998);

  EXPECT_EQ(plan.check_driver_request("map"), 21u);  // the first rule that matches decides
  EXPECT_EQ(plan.check_driver_request("read port b"), 21u);
  EXPECT_EQ(plan.check("driver.unmap"), 21u);
  EXPECT_EQ(plan.check_platform_call("CreateFileA"), 6u);
  EXPECT_EQ(plan.check("CloseHandle"), 6u);
  EXPECT_FALSE(plan.check("lpt1.pins"));  // neither: no wildcard reaches it

  EXPECT_EQ(plan.driver_requests_checked(), 3u);
  EXPECT_EQ(plan.platform_calls_checked(), 2u);
  EXPECT_EQ(plan.injected(), 5u);
  EXPECT_EQ(plan.remembered(), (std::vector<std::string>{"driver.map", "driver.read port b", "driver.unmap",
                                                          "CreateFileA", "CloseHandle", "lpt1.pins"}));

  // A rule for a driver function is not reached by a platform call of the
  // same short name.
  plan.clear();
  plan.fail_nth("driver.map", 1, 998);
  EXPECT_FALSE(plan.check_platform_call("map"));
  EXPECT_EQ(plan.check_driver_request("map"), 998u);
}

// With no rules and nothing remembered, asking is only counting.
TEST(FaultPlan, AskingWithNoRulesOnlyCounts) {
  FaultPlan plan;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(plan.check_platform_call("DeviceIoControl"));
    EXPECT_FALSE(plan.check_driver_request("read port b"));
  }
  EXPECT_EQ(plan.platform_calls_checked(), 3u);
  EXPECT_EQ(plan.driver_requests_checked(), 3u);
  EXPECT_EQ(plan.injected(), 0u);
  EXPECT_TRUE(plan.remembered().empty());
}

}  // namespace
}  // namespace korlix::machine
