// A failed OpenDriver leaves the failing step's error with the platform, and
// ErrorText turns it into why and what to do next: what a program shows its
// user when the driver does not start or does not let the user in.

#include <string>

#include <korlix/platform/win32_calls.h>

#include "link_test_support.h"

namespace korlix::testing {
namespace {

using machine::DriverSetup;

struct RefusedOpen {
  const char* name;
  void (*arrange)(emulated::MachineConfig&);
  const char* injected_start_error;  // "StartServiceA" fails with `error`, or null
  win32::DWORD error;
  const char* says;
};

const RefusedOpen kRefusedOpens[] = {
    {"no driver file", [](emulated::MachineConfig& c) { c.windows.driver_file_present = false; }, nullptr,
     win32::ERROR_FILE_NOT_FOUND, "put KORLIXHW.SYS in the Windows directory's System32\\drivers"},
    {"user outside the allowed group",
     [](emulated::MachineConfig& c) {
       c.windows.driver = DriverSetup::running;
       c.windows.administrator = false;
     },
     nullptr, win32::ERROR_ACCESS_DENIED, "a member of the group an administrator allowed"},
    {"unreadable Ports setting",
     [](emulated::MachineConfig& c) {
       c.windows.driver = DriverSetup::installed;
       c.windows.driver_parameters["Ports"] = "100";
     },
     nullptr, win32::ERROR_INVALID_DATA, "an administrator mends it"},
    {"blocklisted driver", [](emulated::MachineConfig&) {}, "StartServiceA", win32::ERROR_DRIVER_BLOCKED,
     "vulnerable-driver blocklist"},
    {"unsigned driver", [](emulated::MachineConfig&) {}, "StartServiceA", win32::ERROR_INVALID_IMAGE_HASH,
     "install the release's signed driver"},
};

TEST(OpenFailureText, TheLastErrorAfterAFailedOpenSaysWhyAndWhatToDo) {
  for (const RefusedOpen& c : kRefusedOpens) {
    SCOPED_TRACE(c.name);
    emulated::MachineConfig config = emulated::default_machine();
    c.arrange(config);
    TestMachine m(config);
    if (c.injected_start_error != nullptr) m.faults().fail_always(c.injected_start_error, c.error);
    auto k = make_korlix();
    EXPECT_FALSE(k->OpenDriver());
    if (c.injected_start_error != nullptr) {
      EXPECT_GE(m.faults().injected(), 1u);
    }
    const win32::DWORD error = win32::GetLastError();
    EXPECT_EQ(error, c.error) << win32::error_name(error);
    const char* text = Port_32::ErrorText(error);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(std::string(text).starts_with(win32::error_name(c.error))) << text;
    EXPECT_NE(std::string(text).find(c.says), std::string::npos) << text;
  }
}

TEST(OpenFailureText, ACodeWithoutWordsHasNone) {
  EXPECT_EQ(Port_32::ErrorText(0xDEADu), nullptr);
  EXPECT_NE(Port_32::ErrorText(win32::ERROR_SUCCESS), nullptr);
}

}  // namespace
}  // namespace korlix::testing
