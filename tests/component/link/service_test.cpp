// Bringing the driver into service and undoing it: the NT service ways, the
// 9x VxD way, missing rights and files, and what a close may undo.

#include <algorithm>

#include "link_test_support.h"

namespace korlix::testing {
namespace {

using machine::DriverSetup;
using machine::ServiceState;

// One row of the parameterized install test. It holds the setup the emulated machine starts in and
// the installed and running flags the object should record after opening. It also holds the
// platform calls OpenDriver should make, with DeviceIoControl left out, and whether the service
// should still exist after close and in which state. PrintTo lets gtest print just the case name.
struct InstallCase {
  friend void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  DriverSetup setup;
  bool installed_flag;
  bool running_flag;
  std::vector<std::string> open_calls;
  bool exists_after_close;
  ServiceState state_after_close;
};

class InstallAndUndo : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InstallAndUndo, CloseUndoesOnlyWhatOpenDid) {
  const InstallCase& c = GetParam();
  TestMachine m(machine_with(c.setup));
  auto k = make_korlix();
  // The journal's sequence number taken before the open lets calls_since return only the calls
  // this OpenDriver made.
  auto before = m.journal().last_sequence();
  ASSERT_TRUE(k->OpenDriver());
  auto calls = m.calls_since(before);
  // Driver requests are removed before comparing, so each expected list names only device opens
  // and service-manager calls.
  calls.erase(std::remove(calls.begin(), calls.end(), "DeviceIoControl"), calls.end());
  EXPECT_EQ(calls, c.open_calls);
  // The flags pair with the state after close. "running" sets both and leaves the service running.
  // "installed" sets only the installed flag, so close stops the service but keeps it. "absent"
  // sets neither, so close removes the service.
  EXPECT_EQ(Inspect::AlreadyInstalled(*k), c.installed_flag);
  EXPECT_EQ(Inspect::AlreadyRunning(*k), c.running_flag);
  // Whatever the starting setup, a successful open leaves the service running.
  ASSERT_NE(m.service(), nullptr);
  EXPECT_EQ(m.service()->state, ServiceState::running);

  k->CloseDriver();
  EXPECT_FALSE(k->ActiveHW());
  // A kept service must also not be marked for deletion, because a marked service disappears once
  // its last handle closes, as the Sharing test shows.
  if (c.exists_after_close) {
    ASSERT_NE(m.service(), nullptr);
    EXPECT_EQ(m.service()->state, c.state_after_close);
    EXPECT_FALSE(m.service()->marked_for_delete);
  } else {
    EXPECT_EQ(m.service(), nullptr);
  }
  // Destroying the object after an explicit CloseDriver must not close any handle a second time,
  // and expect_clean_handles checks that.
  k.reset();
  expect_clean_handles(m);
}

// Each list starts with a CreateFileA on the device, and only in "running" is that first open
// enough. "installed" then opens the manager and the service, starts it and reopens the device.
// "absent" creates the service, closes that handle and reopens the service to start it.
INSTANTIATE_TEST_SUITE_P(
    Nt, InstallAndUndo,
    ::testing::Values(
        InstallCase{"running", DriverSetup::running, true, true, {"CreateFileA"}, true, ServiceState::running},
        InstallCase{"installed",
                    DriverSetup::installed,
                    true,
                    false,
                    {"CreateFileA", "OpenSCManagerA", "OpenServiceA", "StartServiceA", "CloseServiceHandle",
                     "CreateFileA", "CloseServiceHandle"},
                    true,
                    ServiceState::stopped},
        InstallCase{"absent",
                    DriverSetup::absent,
                    false,
                    false,
                    {"CreateFileA", "OpenSCManagerA", "OpenServiceA", "CreateServiceA", "CloseServiceHandle",
                     "OpenServiceA", "StartServiceA", "CloseServiceHandle", "CreateFileA", "CloseServiceHandle"},
                    false,
                    ServiceState::stopped}),
    [](const auto& param) { return std::string(param.param.name); });

// Exact arguments are checked: service and display name, kernel-driver type, demand start, normal
// error control and the path under System32\drivers. The device is opened for read and write with
// share 0, which is why a second opener gets a sharing violation.
TEST(Install, CreatesAKernelDriverServiceStartedOnDemandFromTheDriverFile) {
  TestMachine m;
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  const auto create = m.journal().entries_of("CreateServiceA");
  ASSERT_EQ(create.size(), 1u);
  EXPECT_NE(create[0].args().find("\"KORLIXHW\", \"KORLIXHW\", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, "
                                "SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "
                                "\"C:\\WINDOWS\\SYSTEM32\\DRIVERS\\KORLIXHW.SYS\""),
            std::string::npos)
      << create[0].args();
  const auto open = m.journal().entries_of("CreateFileA");
  ASSERT_FALSE(open.empty());
  EXPECT_EQ(open[0].args(), "\"\\\\.\\KORLIXHW\", GENERIC_READ|GENERIC_WRITE, share 0, OPEN_EXISTING, "
                          "FILE_ATTRIBUTE_NORMAL");
  // The two NULLs name the local machine and its default service database.
  const auto manager = m.journal().entries_of("OpenSCManagerA");
  ASSERT_FALSE(manager.empty());
  EXPECT_EQ(manager[0].args(), "NULL, NULL, SC_MANAGER_ALL_ACCESS");
  const auto* service = m.service();
  EXPECT_EQ(service->type, win32::SERVICE_KERNEL_DRIVER);
  EXPECT_EQ(service->start_type, win32::SERVICE_DEMAND_START);
  EXPECT_EQ(service->error_control, win32::SERVICE_ERROR_NORMAL);
}

// A user without rights uses the driver an administrator started, once the
// administrator has let the user's group in.
TEST(Install, RunningDriverIsNeitherStartedNorStopped) {
  // The AllowedGroup parameter set to the Users SID is what lets the non-administrator set on the
  // next lines open the device.
  emulated::MachineConfig config = machine_with(DriverSetup::running);
  config.windows.driver_parameters["AllowedGroup"] = machine::sids::kUsers;
  TestMachine m(config);
  m.windows().set_administrator(false);
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  // Only the calls made by the close are examined.
  const auto before = m.journal().last_sequence();
  k->CloseDriver();
  auto calls = m.calls_since(before);
  calls.erase(std::remove_if(calls.begin(), calls.end(),
                             [](const std::string& c) { return c == "Sleep" || c == "DeviceIoControl"; }),
              calls.end());
  // Nothing is started, stopped or removed when the driver was running: the
  // close opens the manager only to find nothing to undo.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "CloseHandle"), 1);
  // m.calls counts the whole journal, so this also proves the open did not start the already
  // running service.
  EXPECT_EQ(m.calls("StartServiceA") + m.calls("ControlService") + m.calls("DeleteService"), 0u);
}

// Without rights, OpenSCManagerA is tried exactly once and fails with access denied. No service
// appears, and the handles still balance on this failure path.
TEST(Install, WithoutRightsAndNotRunningNothingIsCreated) {
  emulated::MachineConfig config = emulated::default_machine();
  config.windows.administrator = false;
  TestMachine m(config);
  auto k = make_korlix();
  EXPECT_FALSE(k->OpenDriver());
  EXPECT_EQ(m.service(), nullptr);
  const auto manager = m.journal().entries_of("OpenSCManagerA");
  ASSERT_EQ(manager.size(), 1u);
  EXPECT_EQ(manager[0].error, win32::ERROR_ACCESS_DENIED);
  k.reset();
  expect_clean_handles(m);
}

// The service gets created, but its start fails with ERROR_FILE_NOT_FOUND. The failed open keeps
// the registration and leaves it stopped.
TEST(Install, MissingDriverFileLeavesTheServiceRegistered) {
  emulated::MachineConfig config = emulated::default_machine();
  config.windows.driver_file_present = false;
  TestMachine m(config);
  auto k = make_korlix();
  EXPECT_FALSE(k->OpenDriver());
  ASSERT_NE(m.service(), nullptr);
  EXPECT_EQ(m.service()->state, ServiceState::stopped);
  const auto starts = m.journal().entries_of("StartServiceA");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].error, win32::ERROR_FILE_NOT_FOUND);

  // A later open finds the service, tries to start it twice and fails alike.
  auto second = make_korlix();
  const auto before = m.journal().last_sequence();
  EXPECT_FALSE(second->OpenDriver());
  const auto calls = m.calls_since(before);
  // The second open's one CreateServiceA meets the existing registration, and the two starts are
  // the tries before and after it.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "StartServiceA"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateServiceA"), 1);
  EXPECT_NE(m.service(), nullptr);
  k.reset();
  second.reset();
  expect_clean_handles(m);
}

// On the 9x machine, one CreateFileA of the VxD name with FILE_FLAG_DELETE_ON_CLOSE loads the
// driver. The close of that last handle unloads it, and no service-manager function is called at
// all.
TEST(Install, Win9xLoadsTheVxdByOpeningIt) {
  TestMachine m(machine_with(DriverSetup::absent, false));
  auto k = make_korlix();
  const auto before = m.journal().last_sequence();
  ASSERT_TRUE(k->OpenDriver());
  const auto opens = m.journal().entries_of("CreateFileA");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].args(), "\"\\\\.\\KORLIXHW.VXD\", 0, share 0, 0, FILE_FLAG_DELETE_ON_CLOSE");
  EXPECT_NE(m.windows().driver(), nullptr);
  k->CloseDriver();
  EXPECT_EQ(m.windows().driver(), nullptr);  // the last handle unloaded it
  const auto calls = m.calls_since(before);
  for (const char* service_call : {"OpenSCManagerA", "OpenServiceA", "CreateServiceA", "StartServiceA",
                                   "ControlService", "DeleteService", "CloseServiceHandle"}) {
    EXPECT_EQ(std::count(calls.begin(), calls.end(), service_call), 0) << service_call;
  }
  // The first driver request sent after loading is the map request.
  EXPECT_EQ(m.journal().entries_of("DeviceIoControl")[0].args().find("0x0000001A [KORLIXHW 26: map]") !=
                std::string::npos,
            true);
  k.reset();
  expect_clean_handles(m);
}

// Without the VxD file, the single CreateFileA fails and the service manager is never tried as a
// fallback.
TEST(Install, Win9xWithoutTheVxdFails) {
  emulated::MachineConfig config = machine_with(DriverSetup::absent, false);
  config.windows.driver_file_present = false;
  TestMachine m(config);
  auto k = make_korlix();
  EXPECT_FALSE(k->OpenDriver());
  EXPECT_EQ(m.calls("CreateFileA"), 1u);
  EXPECT_EQ(m.calls("OpenSCManagerA"), 0u);
}

// Starting the installed service fails for a reason other than a missing
// service: InstallDriver then meets the existing service. That object did not
// create it and must not delete it at close.
TEST(Uninstall, ExistingServiceIsNeverDeletedByAnObjectThatFoundIt) {
  TestMachine m(machine_with(DriverSetup::installed));
  // fail_next makes only the first start time out, so the start after meeting the existing service
  // succeeds and the open still succeeds.
  m.faults().fail_next("StartServiceA", win32::ERROR_SERVICE_REQUEST_TIMEOUT);
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  EXPECT_TRUE(Inspect::AlreadyInstalled(*k));
  EXPECT_FALSE(Inspect::AlreadyRunning(*k));
  k->CloseDriver();
  ASSERT_NE(m.service(), nullptr);
  EXPECT_FALSE(m.service()->marked_for_delete);
  // Close still stops the service this object started, but keeps the registration it found.
  EXPECT_EQ(m.service()->state, ServiceState::stopped);
  EXPECT_EQ(m.calls("DeleteService"), 0u);
}

// The device did not open at first, but the service was already running:
// this object did not start it and must not stop it.
TEST(Uninstall, AlreadyRunningServiceIsNotStoppedByThisObject) {
  TestMachine m(machine_with(DriverSetup::running));
  // Only the first device open fails. The open then finds the service already running, records
  // that, and the reopen succeeds.
  m.faults().fail_next("CreateFileA", win32::ERROR_FILE_NOT_FOUND);
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  EXPECT_TRUE(Inspect::AlreadyRunning(*k));
  k->CloseDriver();
  EXPECT_EQ(m.service()->state, ServiceState::running);
  EXPECT_EQ(m.calls("ControlService"), 0u);
}

TEST(Sharing, SecondObjectCannotOpenTheDeviceWhileTheFirstHoldsIt) {
  TestMachine m;
  auto first = make_korlix();
  ASSERT_TRUE(first->OpenDriver());
  auto second = make_korlix();
  EXPECT_FALSE(second->OpenDriver());
  EXPECT_EQ(m.journal().entries_of("CreateFileA").back().error, win32::ERROR_SHARING_VIOLATION);
  // The second object found the service running and leaves it alone.
  EXPECT_EQ(m.service()->state, ServiceState::running);
  // The second object found the service running, so destroying it undoes nothing. Destroying the
  // first, which created the service, stops and deletes it even without an explicit CloseDriver.
  second.reset();
  first.reset();
  EXPECT_EQ(m.service(), nullptr);
  expect_clean_handles(m);
}

// The extra handle is opened with sharing allowed. The stop then leaves the service stop_pending
// and marked for deletion, with the device gone for new opens. Only closing that handle removes
// the service.
TEST(Sharing, StopWhileAnotherProcessHoldsTheDeviceWaitsForItsClose) {
  TestMachine m;
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  // Someone else opened the device with sharing allowed.
  const win32::HANDLE other =
      m->CreateFileA("\\\\.\\KORLIXHW", 0, win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE, nullptr,
                     win32::OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, win32::invalid_handle_value());
  k->CloseDriver();
  ASSERT_NE(m.service(), nullptr);
  EXPECT_EQ(m.service()->state, ServiceState::stop_pending);
  EXPECT_TRUE(m.service()->marked_for_delete);
  EXPECT_FALSE(m.windows().device_present());
  m->CloseHandle(other);
  EXPECT_EQ(m.service(), nullptr);
  k.reset();
  expect_clean_handles(m);
}

}  // namespace
}  // namespace korlix::testing
