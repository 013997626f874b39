// What the person running a program may choose through its environment.
#include <korlix/platform/environment.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace korlix::platform {
namespace {

// A run is secure only when the secure flag is set and the caller is not root, so root alone never
// makes it secure.
TEST(SecureExecution, OnlyAProgramWithMorePrivilegeThanANonRootUser) {
  struct Case {
    const char* what;
    bool at_secure;
    bool root;
    bool secure;
  } const cases[] = {
      {"an ordinary program", false, false, false},
      {"an ordinary program run by root", false, true, false},
      {"a file capability or setuid, run by a user", true, false, true},
      {"a file capability run by root: root gave itself nothing", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(secure_execution(c.at_secure, c.root), c.secure);
  }
}

#if !defined(_WIN32)
// The test programs run without privilege of their own.
TEST(CallerSetting, ReadsTheEnvironmentOutsideSecureExecution) {
  // The lookup goes to the environment only outside secure execution, so this must hold first.
  ASSERT_FALSE(secure_execution());
  ::setenv("KORLIX_TEST_SETTING", "0x300-0x31F", 1);
  // A set, non-empty value comes back as text.
  ASSERT_NE(caller_setting("KORLIX_TEST_SETTING"), nullptr);
  EXPECT_EQ(std::string(caller_setting("KORLIX_TEST_SETTING")), "0x300-0x31F");
  ::setenv("KORLIX_TEST_SETTING", "", 1);
  EXPECT_EQ(caller_setting("KORLIX_TEST_SETTING"), nullptr) << "empty counts as unset";
  ::unsetenv("KORLIX_TEST_SETTING");
  // A variable that is not set at all also yields null.
  EXPECT_EQ(caller_setting("KORLIX_TEST_SETTING"), nullptr);
}
#endif

}  // namespace
}  // namespace korlix::platform
