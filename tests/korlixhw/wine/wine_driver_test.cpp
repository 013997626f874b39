// The shipped KORLIXHW.SYS, loaded by Wine's service manager into its own
// winedevice.exe, with the emulated PC beneath it (the test HAL): the
// component's own OpenDriver installs and starts it, and the driver
// contract that the stand-in passes runs against it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <Port_32.h>
#include <korlix/inspect.h>
#include <korlix/platform/backend.h>
#include <korlix/platform/port_instructions.h>
#include <korlix/platform/windows_backend.h>

#include "driver_contract.h"
#include "forwarding_backend.h"
#include "installed_driver.h"
#include "privileged_instruction_watcher.h"

namespace korlix::wine_test {

using korlixhw::contract::Home;
using korlixhw::contract::HomeMaker;

// The real system, with the component's pauses skipped: they wait for a
// driver to settle, and a test waits on no clock.
class WithoutPauses final : public korlix::testing::ForwardingBackend {
 public:
  explicit WithoutPauses(platform::Backend& target) : ForwardingBackend(target) {}
  void Sleep(win32::DWORD) override {}
};

// The driver in place and the component's link open: from the first
// OpenDriver on, the service runs until the link closes. Wine sends the
// driver no opener's security context, so the driver gives the opener what
// a member of the allowed group gets: the service lists every port for
// them, as an administrator may.
class WineHome final : public Home {
 public:
  WineHome() {
    register_driver_service({{"Ports", "all"}});
    if (!korlix_->OpenDriver()) throw std::runtime_error("OpenDriver failed on the installed KORLIXHW.SYS");
  }
  platform::Backend& system() override { return system_; }
  std::uint32_t map_refused_with() const override { return 0; }
  Port_32::TKorlix& korlix() { return *korlix_; }

 private:
  InstalledDriver installed_;
  std::unique_ptr<platform::Backend> windows_ = platform::make_windows_backend();
  WithoutPauses system_{*windows_};
  platform::ScopedBackend use_{system_};
  std::unique_ptr<Port_32::TKorlix> korlix_ = std::make_unique<Port_32::TKorlix>(nullptr);
};

namespace {

class RealDriver : public ::testing::Test {
 protected:
  WineHome home_;
  Port_32::TKorlix& k() { return home_.korlix(); }
};

// Wine dispatches every request in the process that loaded the driver: the
// driver makes its view of the LPT table in the sender all the same, and
// the component reads the BIOS's table there, as the driver read it from
// the machine's memory.
TEST_F(RealDriver, TheComponentReadsTheDriversTableAndItsPortsReachThePc) {
  EXPECT_TRUE(k().ActiveHW());
  EXPECT_EQ(Port_32::TKorlixInspector::LPTCount(k()), 2);
  EXPECT_EQ(Port_32::TKorlixInspector::LPTBase(k()), 0x378);
  k().SetPortB(0x307, 0x5A);
  EXPECT_EQ(k().GetPortB(0x307), 0x5A);
  k().SetPin(2, true);  // data bit 0 on LPT1
  EXPECT_TRUE(k().GetPin(2));
  EXPECT_EQ(k().GetPortB(0x378) & 0x01, 0x01);
  const std::string journal = InstalledDriver::ask_pc("journal");
  EXPECT_NE(journal.find("OUT AL port 0x0307, value 0x5A"), std::string::npos) << journal;
}

// The system refuses the process's own port instructions; with the driver
// open, each is carried out by the driver on the PC. The process's own IN
// and OUT reach the PC only that way; the component's direct path as well.
TEST_F(RealDriver, TheDirectPathGoesThroughTheDriver) {
  platform::port::out8(0x307, 0x96);
  EXPECT_EQ(platform::port::in8(0x307), 0x96);
  EXPECT_NE(InstalledDriver::ask_pc("journal").find("OUT AL port 0x0307, value 0x96"), std::string::npos);
  k().SetHardAccess(false);
  k().SetPortB(0x307, 0xA5);
  EXPECT_EQ(k().GetPortB(0x307), 0xA5);
  k().SetPortW(0x300, 0xBEEF);
  k().SetPortL(0x300, 0x12345678);
  EXPECT_EQ(k().GetPortW(0x300), 0xBEEF);
  EXPECT_EQ(k().GetPortL(0x300), 0x12345678u);
  const std::string text = "through the driver";
  std::string back(text.size(), '\0');
  k().WritePortFIFO(0x300, static_cast<Port_32::Word>(text.size()), text.data());
  k().ReadPortFIFO(0x300, static_cast<Port_32::Word>(back.size()), back.data());
  EXPECT_EQ(back, text);
  const std::string journal = InstalledDriver::ask_pc("journal");
  EXPECT_NE(journal.find("OUT AL port 0x0307, value 0xA5"), std::string::npos) << journal;
  k().SetHardAccess(true);
  EXPECT_EQ(k().GetPortB(0x307), 0xA5) << "the driver's path and the direct path reach one PC";
}

// Once the link is closed the backend has no driver handle left: a port
// instruction of the process is refused, and the program sees it.
TEST_F(RealDriver, AfterCloseDriverNoInstructionGoesThroughAClosedHandle) {
  platform::port::PrivilegedInstructionWatcher watcher;
  ASSERT_TRUE(watcher.watching());
  (void)platform::port::in8(0x307);
  EXPECT_EQ(watcher.seen(), 0) << "the driver carried it out";
  k().CloseDriver();
  (void)platform::port::in8(0x307);
  EXPECT_EQ(watcher.seen(), 1) << "an instruction went to a driver handle the component had closed";
}

TEST(RealDriverService, CloseDriverStopsAndRemovesTheServiceItCreated) {
  InstalledDriver installed;
  auto windows = platform::make_windows_backend();
  WithoutPauses system(*windows);
  platform::ScopedBackend use(system);
  auto k = std::make_unique<Port_32::TKorlix>(nullptr);
  ASSERT_TRUE(k->OpenDriver());
  EXPECT_FALSE(InstalledDriver::ask_pc("journal").empty()) << "the PC runs with the driver";
  k->CloseDriver();
  EXPECT_FALSE(k->ActiveHW());
  EXPECT_TRUE(service_goes_away()) << "the component left the service registered";
  EXPECT_TRUE(InstalledDriver::ask_pc("journal").empty()) << "the PC went with the driver";
  // A second link starts it all again.
  ASSERT_TRUE(k->OpenDriver());
  EXPECT_FALSE(InstalledDriver::ask_pc("journal").empty()) << "a new PC came up with the new start";
  k->CloseDriver();
}

// A PC of today: no port in the BIOS's table, a PCI card at 0xD010 with its
// ECP registers at 0xD000. The driver finds the card through the HAL's
// configuration space, and the component gets it as LPT1.
TEST(RealDriverOnTodaysPc, FindsTheCardOnThePciBusAsLpt1) {
  InstalledDriver installed("today");
  auto windows = platform::make_windows_backend();
  WithoutPauses system(*windows);
  platform::ScopedBackend use(system);
  auto k = std::make_unique<Port_32::TKorlix>(nullptr);
  ASSERT_TRUE(k->OpenDriver());
  EXPECT_EQ(Port_32::TKorlixInspector::LPTCount(*k), 1);
  EXPECT_EQ(Port_32::TKorlixInspector::LPTBase(*k), 0xD010);
  EXPECT_EQ(k->GetPortB(0xD002), 0x15) << "the ECR's power-on value, in the card's second range";
  k->SetPin(2, true);  // data bit 0 of the card's port
  EXPECT_NE(InstalledDriver::ask_pc("journal").find("port 0xD010"), std::string::npos);
  k->CloseDriver();
}

// Each test runs in a process of its own: this one's default platform is
// the one the environment names, as for a program started by
// scripts/wine-driver.
TEST(RealDriverByDefault, KorlixPlatformWindowsChoosesTheRealSystem) {
  InstalledDriver installed;
  register_driver_service({{"Ports", "0x300-0x307"}});
  ASSERT_EQ(_putenv_s("KORLIX_PLATFORM", "windows"), 0);
  auto k = std::make_unique<Port_32::TKorlix>(nullptr);
  ASSERT_TRUE(k->OpenDriver());
  EXPECT_STREQ(platform::current().name(), "windows");
  k->SetPortB(0x307, 0x3C);
  EXPECT_EQ(k->GetPortB(0x307), 0x3C);
  EXPECT_NE(InstalledDriver::ask_pc("journal").find("OUT AL port 0x0307, value 0x3C"), std::string::npos);
  k.reset();
}

}  // namespace
}  // namespace korlix::wine_test

namespace korlix::korlixhw::contract {
namespace {

INSTANTIATE_TEST_SUITE_P(KorlixhwSys, DriverContract,
                         ::testing::Values(HomeMaker{"wine", [] { return std::make_unique<wine_test::WineHome>(); }}),
                         home_name);

}  // namespace
}  // namespace korlix::korlixhw::contract
