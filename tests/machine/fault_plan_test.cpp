#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korlix::machine
