// Every platform call on the way through OpenDriver, CloseDriver and the
// destructor made to fail in turn: the object ends closed or open as its
// result says, leaks no handle, closes none twice, and never stops or
// deletes a service it did not start or create.

#include <algorithm>
#include <string>

#include "link_test_support.h"

namespace korlix::testing {
namespace {

using machine::DriverSetup;
using machine::ServiceState;

struct FailureCase {
  DriverSetup setup;
  bool nt;
  std::string call;
  unsigned occurrence;
};

std::string case_name(const FailureCase& c) {
  const char* setup = c.setup == DriverSetup::absent ? "absent" : c.setup == DriverSetup::installed ? "installed" : "running";
  std::string call = c.call;
  std::replace(call.begin(), call.end(), '.', '_');
  return std::string(c.nt ? "nt_" : "w9x_") + setup + "_" + call + "_" + std::to_string(c.occurrence);
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << case_name(c); }

std::vector<FailureCase> all_cases() {
  std::vector<FailureCase> cases;
  const char* calls[] = {"CreateFileA",   "OpenSCManagerA", "OpenServiceA",       "CreateServiceA",
                         "StartServiceA", "ControlService", "DeleteService",      "CloseServiceHandle",
                         "CloseHandle",   "DeviceIoControl", "GetWindowsDirectoryA", "driver.map", "driver.unmap"};
  for (const DriverSetup setup : {DriverSetup::absent, DriverSetup::installed, DriverSetup::running}) {
    for (const char* call : calls) {
      for (unsigned occurrence : {1u, 2u, 3u}) cases.push_back({setup, true, call, occurrence});
    }
  }
  for (const char* call : {"CreateFileA", "CloseHandle", "DeviceIoControl", "driver.map"}) {
    cases.push_back({DriverSetup::absent, false, call, 1});
  }
  return cases;
}

class FailurePaths : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailurePaths, NothingLeaksAndNothingForeignIsUndone) {
  const FailureCase& c = GetParam();
  TestMachine m(machine_with(c.setup, c.nt));
  m.faults().fail_nth(c.call, c.occurrence, win32::ERROR_GEN_FAILURE);
  const bool existed = c.nt && c.setup != DriverSetup::absent;
  const bool was_running = c.setup == DriverSetup::running;

  auto k = make_korlix();
  const bool opened = k->OpenDriver();
  EXPECT_EQ(opened, k->ActiveHW());
  if (opened) {
    EXPECT_NE(Inspect::DriverHandle(*k), win32::invalid_handle_value());
  } else {
    EXPECT_EQ(Inspect::DriverHandle(*k), win32::invalid_handle_value());
    EXPECT_TRUE(k->HardAccess());
    EXPECT_EQ(k->LPTNumber(), 1);
  }
  k->CloseDriver();
  EXPECT_FALSE(k->ActiveHW());
  k.reset();

  const auto& handles = m.windows().handles();
  EXPECT_EQ(handles.double_closes(), 0u);
  EXPECT_EQ(handles.bad_closes(), 0u);
  // A close the platform refused leaves that one handle open; that is the
  // platform's doing, not a leak of the component's.
  const bool close_refused = m.faults().injected() != 0 && (c.call == "CloseHandle" || c.call == "CloseServiceHandle");
  if (!close_refused) {
    EXPECT_EQ(handles.open_count(), 0u);
  }
  if (existed) {
    ASSERT_NE(m.service(), nullptr);
    EXPECT_FALSE(m.service()->marked_for_delete);
  }
  if (was_running) {
    EXPECT_NE(m.service()->state, ServiceState::stopped);
  }

  // A healthy platform afterwards: a new object opens the link. (A handle the
  // platform refused to close still holds the device or keeps a deleted
  // service from going; that platform is not healthy.)
  m.faults().clear();
  auto again = make_korlix();
  if (!close_refused) {
    EXPECT_TRUE(again->OpenDriver());
  }
}

INSTANTIATE_TEST_SUITE_P(EachCall, FailurePaths, ::testing::ValuesIn(all_cases()),
                         [](const auto& param) { return case_name(param.param); });

}  // namespace
}  // namespace korlix::testing
