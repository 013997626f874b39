// The shipped KORLIXHW.SYS, loaded by Wine's service manager into its own
// winedevice.exe, with the emulated PC beneath it (the test HAL): the
// component's own OpenDriver installs and starts it.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <Port_32.h>
#include <korlix/platform/backend.h>
#include <korlix/platform/windows_backend.h>

#include "forwarding_backend.h"
#include "installed_driver.h"

namespace korlix::wine_test {
namespace {

// The real system, with the component's pauses skipped: they wait for a
// driver to settle, and a test waits on no clock.
class WithoutPauses final : public korlix::testing::ForwardingBackend {
 public:
  explicit WithoutPauses(platform::Backend& target) : ForwardingBackend(target) {}
  void Sleep(win32::DWORD) override {}
};

class RealDriver : public ::testing::Test {
 protected:
  InstalledDriver installed_;
  std::unique_ptr<platform::Backend> windows_ = platform::make_windows_backend();
  WithoutPauses system_{*windows_};
  platform::ScopedBackend use_{system_};
};

TEST_F(RealDriver, OpenDriverStartsItAndPortsReachTheEmulatedPc) {
  auto k = std::make_unique<Port_32::TKorlix>(nullptr);
  ASSERT_TRUE(k->OpenDriver());
  k->SetPortB(0x307, 0x5A);
  EXPECT_EQ(k->GetPortB(0x307), 0x5A);
  std::printf("%s", InstalledDriver::ask_pc("journal").c_str());
  k->CloseDriver();
}

}  // namespace
}  // namespace korlix::wine_test
