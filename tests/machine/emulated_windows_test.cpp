// The emulated Windows answers as the platform does: versions, the Windows
// directory, the service control manager, the device namespace and handles.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/korlixhw/protocol.h>

namespace korlix::machine {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)

// Checks that the emulated platform answers the Windows calls as Windows does, across its
// releases. Each test builds an EmulatedPlatform from a MachineConfig, where config_for picks the
// release by key and the driver setup, and calls it through Win32-named methods. It then reads
// internal state through windows(), journal(), faults() and clock(). The areas covered are
// versions, the Windows directory, the service control manager's create, start, stop and delete
// cycle, the dynamic and static VxD on the 9x releases, opening the device namespace, last-error
// preservation, the device's group check, the call journal, fault injection and the virtual clock.
emulated::MachineConfig config_for(std::string_view release, DriverSetup driver = DriverSetup::absent) {
  emulated::MachineConfig config = emulated::default_machine();
  config.windows.release = *find_windows_release(release);
  config.windows.driver = driver;
  return config;
}

TEST(Version, RealisticValuesPerRelease) {
  struct Case {
    const char* key;
    DWORD version;
    bool win9x;
  };
  // The high bit of each version is set only for 95, 98 and Me, and the loop checks this for every
  // case.
  const Case cases[] = {{"xp", 0x0A280105u, false}, {"2000", 0x08930005u, false}, {"nt4", 0x05650004u, false},
                        {"95", 0xC3B60004u, true},  {"98", 0xC0000A04u, true},    {"me", 0xC0005A04u, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    emulated::EmulatedPlatform pc(config_for(c.key));
    EXPECT_EQ(pc.GetVersion(), c.version);
    EXPECT_EQ((pc.GetVersion() & 0x80000000u) != 0, c.win9x);
  }
  // With no release chosen, the machine reports Windows 5.1, build 2600.
  EXPECT_EQ(default_windows_release().major(), 5);
  EXPECT_EQ(default_windows_release().minor(), 1);
  EXPECT_EQ(default_windows_release().build(), 2600);
}

TEST(WindowsDirectory, CopiedOnlyWhenItFits) {
  emulated::EmulatedPlatform pc;
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  // A size of 11 holds the 10 characters plus the NUL, and the length without the NUL is returned.
  // A size of 10 is one short, so the call returns the 11 it needs and leaves the buffer
  // untouched.
  EXPECT_EQ(pc.GetWindowsDirectoryA(buffer, 11), 10u);
  EXPECT_STREQ(buffer, "C:\\WINDOWS");
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(pc.GetWindowsDirectoryA(buffer, 10), 11u);  // size needed, NUL included
  EXPECT_EQ(buffer[0], 'x');
}

class ServiceManager : public ::testing::Test {
 protected:
  // The default machine has no running driver, so the device appears only once the service is
  // started.
  emulated::EmulatedPlatform pc_{emulated::default_machine()};
  SC_HANDLE manager() { return pc_.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS); }
  SC_HANDLE create(SC_HANDLE scm, const char* image = "C:\\WINDOWS\\SYSTEM32\\DRIVERS\\KORLIXHW.SYS") {
    return pc_.CreateServiceA(scm, "KORLIXHW", "KORLIXHW", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                              SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
  }
  // The lower-case name finds the service created as KORLIXHW.
  const Service* service() { return pc_.windows().services().find("korlixhw"); }
};

TEST_F(ServiceManager, CreateStartStopDeleteAsWindowsDoes) {
  SC_HANDLE scm = manager();
  ASSERT_NE(scm, nullptr);
  SC_HANDLE svc = create(scm);
  ASSERT_NE(svc, nullptr);
  // A second create under the same name fails, and the first handle stays valid.
  EXPECT_EQ(create(scm), nullptr);
  EXPECT_EQ(pc_.GetLastError(), ERROR_SERVICE_EXISTS);

  EXPECT_FALSE(pc_.windows().device_present());
  EXPECT_TRUE(pc_.StartServiceA(svc, 0, nullptr));
  EXPECT_TRUE(pc_.windows().device_present());
  // A second start fails with ERROR_SERVICE_ALREADY_RUNNING, and a second stop further down fails
  // with ERROR_SERVICE_NOT_ACTIVE.
  EXPECT_FALSE(pc_.StartServiceA(svc, 0, nullptr));
  EXPECT_EQ(pc_.GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  SERVICE_STATUS status{};
  EXPECT_TRUE(pc_.ControlService(svc, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_FALSE(pc_.ControlService(svc, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(pc_.GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

  // Deletion marks the service; it goes with its last handle.
  EXPECT_TRUE(pc_.DeleteService(svc));
  EXPECT_FALSE(pc_.DeleteService(svc));
  EXPECT_EQ(pc_.GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  ASSERT_NE(service(), nullptr);
  EXPECT_TRUE(service()->marked_for_delete);
  // While the service is marked for deletion, it can be neither created again nor started.
  EXPECT_EQ(create(scm), nullptr);
  EXPECT_EQ(pc_.GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_FALSE(pc_.StartServiceA(svc, 0, nullptr));
  EXPECT_EQ(pc_.GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_TRUE(pc_.CloseServiceHandle(svc));
  // Closing the last service handle removes the marked service; closing the manager then leaves no
  // handle open.
  EXPECT_EQ(service(), nullptr);
  EXPECT_TRUE(pc_.CloseServiceHandle(scm));
  EXPECT_EQ(pc_.windows().handles().open_count(), 0u);
}

TEST_F(ServiceManager, MissingImageFailsTheStartAndLeavesTheService) {
  SC_HANDLE scm = manager();
  SC_HANDLE svc = create(scm, "C:\\WINDOWS\\SYSTEM32\\DRIVERS\\NOWHERE.SYS");
  ASSERT_NE(svc, nullptr);
  EXPECT_FALSE(pc_.StartServiceA(svc, 0, nullptr));
  EXPECT_EQ(pc_.GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_NE(service(), nullptr);
  // The failed start leaves the service in place and stopped.
  EXPECT_EQ(service()->state, ServiceState::stopped);
  pc_.CloseServiceHandle(svc);
  pc_.CloseServiceHandle(scm);
}

TEST_F(ServiceManager, ImagePathFormsResolveToTheSameFile) {
  for (const char* image : {"\\SystemRoot\\System32\\Drivers\\korlixhw.sys", "System32\\DRIVERS\\KORLIXHW.SYS",
                            "\\??\\C:\\WINDOWS\\system32\\drivers\\KORLIXHW.SYS", "c:/windows//system32/drivers/korlixhw.sys"}) {
    SCOPED_TRACE(image);
    emulated::EmulatedPlatform pc;
    SC_HANDLE scm = pc.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE svc = pc.CreateServiceA(scm, "KORLIXHW", "KORLIXHW", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                      SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
    EXPECT_TRUE(pc.StartServiceA(svc, 0, nullptr));
  }
}

TEST_F(ServiceManager, CallerWithoutAdministratorRights) {
  pc_.windows().set_administrator(false);
  // Without administrator rights, SC_MANAGER_ALL_ACCESS is denied, while SC_MANAGER_CONNECT opens
  // but is not enough to create a service.
  EXPECT_EQ(manager(), nullptr);
  EXPECT_EQ(pc_.GetLastError(), ERROR_ACCESS_DENIED);
  SC_HANDLE connect = pc_.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(create(connect), nullptr);
  EXPECT_EQ(pc_.GetLastError(), ERROR_ACCESS_DENIED);
  pc_.CloseServiceHandle(connect);
}

TEST_F(ServiceManager, BadHandlesAndDoubleClosesAreSeen) {
  SC_HANDLE scm = manager();
  EXPECT_TRUE(pc_.CloseServiceHandle(scm));
  // Closing the manager again counts as a double close, and closing INVALID_HANDLE_VALUE counts as
  // a bad close. Using the closed manager fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(pc_.CloseServiceHandle(scm));
  EXPECT_EQ(pc_.GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(pc_.CloseHandle(invalid_handle_value()));
  EXPECT_FALSE(pc_.OpenServiceA(scm, "KORLIXHW", SERVICE_ALL_ACCESS));
  EXPECT_EQ(pc_.GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(pc_.windows().handles().double_closes(), 1u);
  EXPECT_EQ(pc_.windows().handles().bad_closes(), 1u);
}

TEST(Win9x, NoServiceManager) {
  emulated::EmulatedPlatform pc(config_for("98"));
  EXPECT_EQ(pc.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(pc.GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
}

TEST(Win9x, VxdLoadsOnOpenAndUnloadsWithItsLastHandle) {
  emulated::EmulatedPlatform pc(config_for("98"));
  const auto open = [&](DWORD flags) {
    return pc.CreateFileA("\\\\.\\KORLIXHW.VXD", 0, 0, nullptr, 0, flags, nullptr);
  };
  // On 98, opening the .VXD name with FILE_FLAG_DELETE_ON_CLOSE loads the driver. It stays loaded
  // until the last of all three handles is closed, and after that the plain name no longer opens.
  HANDLE a = open(FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(a, invalid_handle_value());
  HANDLE b = open(FILE_FLAG_DELETE_ON_CLOSE);  // a VxD does not refuse a second open
  ASSERT_NE(b, invalid_handle_value());
  // Once loaded, the module name opens it too.
  HANDLE c = pc.CreateFileA("\\\\.\\KORLIXHW", 0, 0, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, invalid_handle_value());
  EXPECT_TRUE(pc.CloseHandle(a));
  EXPECT_TRUE(pc.CloseHandle(c));
  EXPECT_NE(pc.windows().driver(), nullptr);
  EXPECT_TRUE(pc.CloseHandle(b));
  EXPECT_EQ(pc.windows().driver(), nullptr);
  EXPECT_EQ(pc.CreateFileA("\\\\.\\KORLIXHW", 0, 0, nullptr, 0, 0, nullptr), invalid_handle_value());
}

TEST(Win9x, StaticallyLoadedVxdStays) {
  // A driver set up as running on 95 is there from the start, and closing a DELETE_ON_CLOSE handle
  // does not unload it.
  emulated::EmulatedPlatform pc(config_for("95", DriverSetup::running));
  HANDLE h = pc.CreateFileA("\\\\.\\KORLIXHW.VXD", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, invalid_handle_value());
  pc.CloseHandle(h);
  EXPECT_NE(pc.windows().driver(), nullptr);
}

TEST(DeviceNamespace, OpensOnlyWhileTheDriverRunsAndHonoursSharing) {
  emulated::EmulatedPlatform pc(config_for("xp", DriverSetup::running));
  const auto open = [&](DWORD access, DWORD share) {
    return pc.CreateFileA("\\\\.\\KORLIXHW", access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  // A handle opened with share mode 0 turns every later open away with ERROR_SHARING_VIOLATION
  // until it is closed.
  HANDLE exclusive = open(GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(exclusive, invalid_handle_value());
  EXPECT_EQ(open(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), invalid_handle_value());
  EXPECT_EQ(pc.GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(pc.CloseHandle(exclusive));

  HANDLE shared = open(GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(shared, invalid_handle_value());
  HANDLE reader = open(GENERIC_READ, FILE_SHARE_READ);
  EXPECT_NE(reader, invalid_handle_value());
  // Two readers that share only reading refuse a writer, even one that offers to share both ways.
  EXPECT_EQ(open(GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), invalid_handle_value());
  pc.CloseHandle(shared);
  pc.CloseHandle(reader);

  // On XP, the .VXD name and an unknown device name both fail to open.
  EXPECT_EQ(pc.CreateFileA("\\\\.\\KORLIXHW.VXD", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), invalid_handle_value());
  EXPECT_EQ(pc.GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(pc.CreateFileA("\\\\.\\NOTHERE", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            invalid_handle_value());
}

TEST(LastError, CallsThatSucceedAfterAFailureLeaveItsError) {
  // As on Windows: clean-up after a failure, and the requests after a failed
  // one, must not wash out why it failed.
  emulated::EmulatedPlatform pc(config_for("xp", DriverSetup::running));
  HANDLE device = pc.CreateFileA("\\\\.\\KORLIXHW", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(device, invalid_handle_value());
  SC_HANDLE manager = pc.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = pc.OpenServiceA(manager, "KORLIXHW", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);

  struct Case {
    const char* name;
    std::function<BOOL()> call;
  };
  const Case cases[] = {
      {"DeviceIoControl",
       [&] {
         // Twelve words, 48 bytes, the same block size the driver tests send.
         std::uint32_t block[12] = {};
         block[7] = 0x379;  // the port, read as a byte
         DWORD returned = 0;
         const DWORD read_port_b = korlixhw::control_code(Flavour::nt, korlixhw::function::kReadPortB);
         return pc.DeviceIoControl(device, read_port_b, block, sizeof block, block, sizeof block, &returned, nullptr);
       }},
      {"CloseServiceHandle of a service", [&] { return pc.CloseServiceHandle(service); }},
      {"CloseServiceHandle of the manager", [&] { return pc.CloseServiceHandle(manager); }},
      {"CloseHandle", [&] { return pc.CloseHandle(device); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The error is set before each call to a value none of these calls would set, so finding it
    // unchanged shows the call's success left it alone.
    pc.SetLastError(ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(c.call());
    EXPECT_EQ(pc.GetLastError(), ERROR_SHARING_VIOLATION);
  }
}

// The device lets in SYSTEM, Administrators and the group its service names
// (Parameters\\AllowedGroup), whoever started it; anybody else is refused at
// the open, and the journal says whom the device lets in.
TEST(DeviceNamespace, LetsInAdministratorsAndTheAllowedGroupOnly) {
  struct Case {
    const char* name;
    bool administrator;
    std::vector<std::string> groups;
    const char* allowed_group;  // null: none named
    bool opens;
  } const cases[] = {
      {"administrator", true, {}, nullptr, true},
      {"user, no group named", false, {machine::sids::kUsers}, nullptr, false},
      {"user of the group named", false, {machine::sids::kUsers}, machine::sids::kUsers, true},
      {"user of another group", false, {machine::sids::kUsers}, "S-1-5-21-1-2-3-1001", false},
      {"administrator, another group named", true, {}, "S-1-5-21-1-2-3-1001", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emulated::MachineConfig config = config_for("xp", DriverSetup::running);
    config.windows.administrator = c.administrator;
    config.windows.groups = c.groups;
    // AllowedGroup is written into the driver parameters only when a case names a group.
    if (c.allowed_group != nullptr) config.windows.driver_parameters["AllowedGroup"] = c.allowed_group;
    emulated::EmulatedPlatform pc(config);
    const HANDLE h = pc.CreateFileA("\\\\.\\KORLIXHW", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h != invalid_handle_value(), c.opens);
    if (h != invalid_handle_value()) {
      pc.CloseHandle(h);
      continue;
    }
    EXPECT_EQ(pc.GetLastError(), ERROR_ACCESS_DENIED);
    // Each case has a fresh platform, so exactly one refusal is journaled.
    const auto refused = pc.journal().entries_of("device open refused");
    ASSERT_EQ(refused.size(), 1u);
    // For the user of another group, the expected text is "the device lets in S-1-5-18,
    // S-1-5-32-544, S-1-5-21-1-2-3-1001 only". With no group named, the list ends after
    // S-1-5-32-544.
    EXPECT_EQ(refused[0].result(), std::string("the device lets in S-1-5-18, S-1-5-32-544") +
                                       (c.allowed_group != nullptr ? std::string(", ") + c.allowed_group : "") +
                                       " only");
  }
}

TEST(Journal, EveryPlatformCallWithArgumentsAndResult) {
  emulated::EmulatedPlatform pc;
  pc.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  // The first call succeeds as administrator; the second is made without administrator rights and
  // fails.
  pc.windows().set_administrator(false);
  pc.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  const auto calls = pc.journal().entries_of("OpenSCManagerA");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args(), "NULL, NULL, SC_MANAGER_ALL_ACCESS");
  EXPECT_FALSE(calls[0].failed);
  EXPECT_TRUE(calls[1].failed);
  EXPECT_EQ(calls[1].error, ERROR_ACCESS_DENIED);
  // The result text gives the returned value, then the error name with its number. format_entry
  // joins the call name, its arguments and this result.
  EXPECT_EQ(calls[1].result(), "NULL, ERROR_ACCESS_DENIED (5)");
  EXPECT_NE(format_entry(calls[1]).find("OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS) -> NULL"),
            std::string::npos);
}

TEST(Faults, InjectedFailureNeverReachesWindows) {
  emulated::EmulatedPlatform pc;
  // The injected failure returns ERROR_ACCESS_DENIED without creating the service, and its journal
  // entry is marked as injected.
  pc.faults().fail_next("CreateServiceA", ERROR_ACCESS_DENIED);
  SC_HANDLE scm = pc.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  EXPECT_EQ(pc.CreateServiceA(scm, "KORLIXHW", "KORLIXHW", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                              SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "X", nullptr, nullptr, nullptr, nullptr,
                              nullptr),
            nullptr);
  EXPECT_EQ(pc.GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(pc.windows().services().find("KORLIXHW"), nullptr);
  EXPECT_TRUE(pc.journal().entries_of("CreateServiceA")[0].injected);
}

TEST(Clock, VirtualSleepAdvancesAtOnce) {
  emulated::EmulatedPlatform pc;
  EXPECT_TRUE(pc.clock().is_virtual());
  pc.Sleep(100);
  pc.Sleep(250);
  // Sleeps advance the virtual clock at once: 100 + 250 ms gives 350000 us. The last Sleep entry
  // is stamped 100000 us, the time at which it was called, after the first sleep.
  EXPECT_EQ(pc.clock().now_us(), 350000u);
  EXPECT_EQ(pc.journal().entries_of("Sleep").back().time_us, 100000u);
}

}  // namespace
}  // namespace korlix::machine
