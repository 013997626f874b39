// The fault sweep of the link: for each starting state of the driver, on both
// flavours, each platform call and each driver request of OpenDriver,
// CloseDriver and the destructor is made to fail in turn. Built into the
// edition A and the edition B link tests alike. Every run checks that the
// fault went to the call it was meant for, and after it: the object's result
// is the documented one, no handle stays open (but the one whose close was
// refused) or is closed twice, no service is stopped or deleted that the
// object did not start or create, edition B's close stopped what the object
// started and removed what it created (but where the failed call was that
// very step), and a later OpenDriver on the healthy platform succeeds.
// (Writes outside a buffer are the sanitizers' to catch: the suite runs
// under ASan.)

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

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

// Whether the run made a call of this name that succeeded (not failed, not
// injected), from the journal.
bool succeeded(machine::Journal& journal, const std::string& call) {
  const auto entries = journal.entries_of(call);
  return std::any_of(entries.begin(), entries.end(), [](const auto& e) { return !e.failed && !e.injected; });
}

// The three kinds of call a sweep fails in turn: the platform's, the
// driver's requests behind DeviceIoControl, and the driver's calls to the
// machine.
struct Kind {
  const char* rule;
  unsigned (machine::FaultPlan::*checked)() const;
  bool (*is)(const std::string& call);
};
const Kind kKinds[] = {
    {"*", &machine::FaultPlan::platform_calls_checked,
     [](const std::string& c) { return c.find('.') == std::string::npos; }},
    {"driver.*", &machine::FaultPlan::driver_requests_checked,
     [](const std::string& c) { return c.starts_with("driver."); }},
    {"hardware.*", &machine::FaultPlan::hardware_calls_checked,
     [](const std::string& c) { return c.starts_with("hardware."); }},
};
constexpr int kKindCount = static_cast<int>(std::size(kKinds));

class FaultSweep : public ::testing::TestWithParam<Start> {};

TEST_P(FaultSweep, EachPlatformCallFailsInTurn) {
  const Start& start = GetParam();
  // A healthy life first, to know the calls there are to fail.
  bool healthy_opens = false;
  std::vector<std::string> healthy_calls;
  unsigned counted[kKindCount] = {};
  {
    TestMachine m(config_for(start));
    m.faults().remember_calls(true);
    // A driver running from the start was started as the machine was
    // built: that call is not the object's to meet.
    unsigned before[kKindCount] = {};
    for (int k = 0; k < kKindCount; ++k) before[k] = (m.faults().*kKinds[k].checked)();
    healthy_opens = live_once();
    healthy_calls = m.faults().remembered();
    for (int k = 0; k < kKindCount; ++k) counted[k] = (m.faults().*kKinds[k].checked)() - before[k];
  }
  ASSERT_GT(counted[0], 0u);
  // An open link maps the LPT table and unmaps it at close: driver requests,
  // and the driver's calls to the machine, the sweep must reach too.
  if (healthy_opens) {
    ASSERT_GT(counted[1], 0u);
    ASSERT_GT(counted[2], 0u);
  }
  RecordProperty("calls_failed_in_turn", static_cast<int>(counted[0] + counted[1] + counted[2]));
  const bool existed = start.nt && start.driver != DriverSetup::absent;
  const bool was_running = start.driver == DriverSetup::running;

  for (int kind = 0; kind < kKindCount; ++kind) {
    std::vector<std::string> targets;  // the calls of this kind, in order
    for (const auto& c : healthy_calls) {
      if (kKinds[kind].is(c)) targets.push_back(c);
    }
    ASSERT_EQ(targets.size(), counted[kind]);
    for (unsigned n = 1; n <= targets.size(); ++n) {
      TestMachine m(config_for(start));
      m.faults().remember_calls(true);
      m.faults().fail_nth(kKinds[kind].rule, n, win32::ERROR_GEN_FAILURE);
      const std::string target = targets[n - 1];
      SCOPED_TRACE(std::string(kKinds[kind].rule) + " call " + std::to_string(n) + " of " +
                   std::to_string(targets.size()) + ": " + target);
      const bool opened = live_once();

      // The fault went to the call it names, and to no other.
      ASSERT_EQ(m.faults().injected(), 1u);
      std::vector<std::string> injected;
      for (const auto& e : m.journal().entries()) {
        if (e.injected) injected.push_back(e.call());
      }
      // A driver request's entry names its function; a machine call's its
      // whole name.
      const std::string failed = kind == 1 ? target.substr(std::string("driver.").size()) : target;
      EXPECT_EQ(injected, std::vector<std::string>{failed});
      // Up to the failed one, the run asked for the calls the healthy run did.
      std::size_t at = 0;
      for (unsigned seen = 0; at < healthy_calls.size(); ++at) {
        if (kKinds[kind].is(healthy_calls[at]) && ++seen == n) break;
      }
      const auto& asked = m.faults().remembered();
      ASSERT_GT(asked.size(), at);
      EXPECT_TRUE(std::equal(healthy_calls.begin(), healthy_calls.begin() + static_cast<std::ptrdiff_t>(at + 1),
                             asked.begin()));

      // Handles: all closed, once each; where a close was refused, just that
      // one stays open.
      const auto& handles = m.windows().handles();
      EXPECT_EQ(handles.double_closes(), 0u);
      EXPECT_EQ(handles.bad_closes(), 0u);
      const bool close_refused = target == "CloseHandle" || target == "CloseServiceHandle";
      EXPECT_EQ(handles.open_count(), close_refused ? 1u : 0u);

      // Nothing undone that the object did not do.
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

      // Edition B's close undoes what the object did, unless the step that
      // undoes it is the one that failed, or a handle whose close was refused
      // keeps the service from going (the platform's doing, as on Windows: a
      // driver with an open handle does not stop, a service with one is only
      // marked for deletion). A failed open leaves what it did: the close
      // never runs.
      if (!Port_32::kEditionA && start.nt && opened && !close_refused) {
        const bool teardown_failed = target == "OpenSCManagerA" || target == "OpenServiceA";
        if (succeeded(m.journal(), "StartServiceA") && !teardown_failed && target != "ControlService") {
          EXPECT_TRUE(m.service() == nullptr || m.service()->state == ServiceState::stopped) << "left running";
        }
        if (succeeded(m.journal(), "CreateServiceA") && !teardown_failed && target != "DeleteService") {
          EXPECT_TRUE(m.service() == nullptr || m.service()->marked_for_delete) << "left installed";
        }
      }

      // The platform is healthy again: a new object opens as a healthy one
      // did, unless a handle whose close was refused still holds the device
      // or the service.
      m.faults().clear();
      if (!close_refused) {
        auto again = make_korlix();
        EXPECT_EQ(again->OpenDriver(), healthy_opens);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, FaultSweep, ::testing::ValuesIn(kStarts),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace korlix::testing
