// The fault sweep of the link: for each starting state of the driver, on both
// flavours, each platform call of OpenDriver, CloseDriver and the destructor
// is made to fail in turn. Built into the edition A and the edition B link
// tests alike. After every run: the object's result is the documented one,
// no handle stays open or is closed twice, no service is stopped or deleted
// that the object did not start or create, and a later OpenDriver on the
// healthy platform succeeds. (Writes outside a buffer are the sanitizers'
// to catch: the suite runs under ASan.)

#include <string>

#include "link_test_support.h"

namespace korlix::testing {
namespace {

using machine::DriverSetup;
using machine::ServiceState;

struct Start {
  const char* name;
  bool nt;
  DriverSetup driver;
  bool driver_file;
  bool administrator;
};

constexpr Start kStarts[] = {
    {"nt_absent", true, DriverSetup::absent, true, true},
    {"nt_installed", true, DriverSetup::installed, true, true},
    {"nt_running", true, DriverSetup::running, true, true},
    {"nt_no_driver_file", true, DriverSetup::absent, false, true},
    {"nt_no_rights", true, DriverSetup::absent, true, false},
    {"nt_running_no_rights", true, DriverSetup::running, true, false},
    {"w9x_vxd_present", false, DriverSetup::absent, true, true},
    {"w9x_vxd_loaded", false, DriverSetup::running, true, true},
    {"w9x_no_vxd", false, DriverSetup::absent, false, true},
};

emulated::MachineConfig config_for(const Start& s) {
  emulated::MachineConfig config = machine_with(s.driver, s.nt);
  config.windows.driver_file_present = s.driver_file;
  config.windows.administrator = s.administrator;
  return config;
}

// One life of an object: open, close, destroy.
bool live_once() {
  auto k = make_korlix();
  const bool opened = k->OpenDriver();
  EXPECT_EQ(opened, k->ActiveHW());
  EXPECT_EQ(Inspect::DriverHandle(*k) != win32::invalid_handle_value(), opened);
  if (!opened) {
    EXPECT_TRUE(k->HardAccess());
    EXPECT_EQ(k->LPTNumber(), 1);
    EXPECT_EQ(Inspect::LPTBase(*k), 0x378);
  }
  k->CloseDriver();
  EXPECT_FALSE(k->ActiveHW());
  EXPECT_TRUE(k->HardAccess());
  return opened;
}

class FaultSweep : public ::testing::TestWithParam<Start> {};

TEST_P(FaultSweep, EachPlatformCallFailsInTurn) {
  const Start& start = GetParam();
  // A healthy life first, to know how many calls there are to fail.
  unsigned calls = 0;
  bool healthy_opens = false;
  {
    TestMachine m(config_for(start));
    healthy_opens = live_once();
    calls = m.faults().platform_calls_checked();
  }
  ASSERT_GT(calls, 0u);
  RecordProperty("calls_failed_in_turn", static_cast<int>(calls));
  for (unsigned n = 1; n <= calls; ++n) {
    TestMachine m(config_for(start));
    const bool existed = start.nt && start.driver != DriverSetup::absent;
    const bool was_running = start.driver == DriverSetup::running;
    m.faults().fail_nth("*", n, win32::ERROR_GEN_FAILURE);
    const auto failed_call = [&] {
      for (const auto& e : m.journal().entries()) {
        if (e.injected) return e.call();
      }
      return std::string();
    };
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
    live_once();
    const std::string failed = failed_call();
    SCOPED_TRACE("failed: " + failed);

    const auto& handles = m.windows().handles();
    EXPECT_EQ(handles.double_closes(), 0u);
    EXPECT_EQ(handles.bad_closes(), 0u);
    // A close the platform refused leaves its handle open: the platform's doing.
    const bool close_refused = failed == "CloseHandle" || failed == "CloseServiceHandle";
    if (!close_refused) {
      EXPECT_EQ(handles.open_count(), 0u);
    }
    if (existed) {
      ASSERT_NE(m.service(), nullptr);
      EXPECT_FALSE(m.service()->marked_for_delete);
    }
    if (was_running && start.nt) {
      EXPECT_NE(m.service()->state, ServiceState::stopped);
    }
    if (was_running && !start.nt) {
      EXPECT_NE(m.windows().driver(), nullptr);  // a VxD loaded at boot stays
    }
    // The platform is healthy again: a new object opens as a healthy one did.
    m.faults().clear();
    if (!close_refused) {
      auto again = make_korlix();
      EXPECT_EQ(again->OpenDriver(), healthy_opens);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, FaultSweep, ::testing::ValuesIn(kStarts),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace korlix::testing
