// Edition A: its close leaves the driver service as the open left it.

#include "link_test_support.h"

namespace korlix::testing {
namespace {

using machine::DriverSetup;
using machine::ServiceState;

// The build fails if this file is compiled against any other edition.
static_assert(Port_32::kEditionA, "this test is built against edition A");

TEST(EditionA, CloseLeavesTheServiceInstalledAndRunning) {
  // These are the two setups in which the object itself had to install or start the service, so
  // close would have something of its own to undo.
  for (const DriverSetup setup : {DriverSetup::absent, DriverSetup::installed}) {
    SCOPED_TRACE(static_cast<int>(setup));
    TestMachine m(machine_with(setup));
    auto k = make_korlix();
    ASSERT_TRUE(k->OpenDriver());
    const auto before = m.journal().last_sequence();
    k->CloseDriver();
    EXPECT_FALSE(k->ActiveHW());
    ASSERT_NE(m.service(), nullptr);
    EXPECT_EQ(m.service()->state, ServiceState::running);
    EXPECT_FALSE(m.service()->marked_for_delete);
    const auto calls = m.calls_since(before);
    // The close made no service manager call at all.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "OpenSCManagerA"), 0);

    // The next open finds the driver running and opens the device at once.
    const auto reopen = m.journal().last_sequence();
    ASSERT_TRUE(k->OpenDriver());
    const auto opened = m.calls_since(reopen);
    ASSERT_FALSE(opened.empty());
    // The reopen goes straight to the device with CreateFileA, before any service manager call.
    EXPECT_EQ(opened.front(), "CreateFileA");
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "OpenSCManagerA"), 0);
    k.reset();
    EXPECT_EQ(m.windows().handles().open_count(), 0u);
  }
}

// On the 9x flavour, close still removes the VxD it loaded: the machine has no driver afterwards.
TEST(EditionA, Win9xCloseStillUnloadsTheVxd) {
  TestMachine m(machine_with(DriverSetup::absent, false));
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  k->CloseDriver();
  EXPECT_EQ(m.windows().driver(), nullptr);
}

}  // namespace
}  // namespace korlix::testing
