// Construction, paths, opening and closing the link, the LPT table, the
// pauses and HardAccess: what one object does over its life.

#include <string>

#include "link_test_support.h"

namespace korlix::testing {
namespace {

using machine::DriverSetup;

TEST(Construction, NewObjectStartsClosedWithDefaults) {
  TestMachine m;
  auto k = make_korlix();
  EXPECT_FALSE(k->ActiveHW());
  EXPECT_TRUE(k->HardAccess());
  // Before any open, the selection is 0 and there is no table.
  EXPECT_EQ(k->LPTNumber(), 0);
  EXPECT_EQ(Inspect::LPTBase(*k), 0);
  EXPECT_EQ(Inspect::LPTCount(*k), 0);
  EXPECT_EQ(Inspect::LPTTable(*k), nullptr);
  EXPECT_EQ(Inspect::DriverHandle(*k), win32::invalid_handle_value());
  EXPECT_TRUE(Inspect::AlreadyInstalled(*k));
  // Both flags start true.
  EXPECT_TRUE(Inspect::AlreadyRunning(*k));
  EXPECT_EQ(Inspect::DriverName(*k), "KORLIXHW");
  const char(&name)[11] = Inspect::DriverNameField(*k);
  // The name takes 8 of the field's 11 characters; the remaining 3 bytes are zero.
  EXPECT_EQ(std::string(name + 8, 3), std::string(3, '\0'));
  EXPECT_EQ(Inspect::ShortDriverName(*k).view(), "KORLIXHW");
  // Construction touches neither the driver nor the service manager.
  EXPECT_EQ(m.calls_since(0), (std::vector<std::string>{"GetVersion", "GetWindowsDirectoryA"}));
}

struct PathCase {
  const char* release;
  std::string windows_directory;
  std::string driver_file;
  std::string device_path;
  bool win9x;
};

class Paths : public ::testing::TestWithParam<PathCase> {};

TEST_P(Paths, ComposedFromPlatform) {
  const PathCase& c = GetParam();
  emulated::MachineConfig config = emulated::default_machine();
  config.windows.release = *machine::find_windows_release(c.release);
  config.windows.windows_directory = c.windows_directory;
  TestMachine m(config);
  auto k = make_korlix();
  // On 9x, the driver file is the VxD's device name and there is no device path. On NT, the image
  // path is the Windows directory as returned plus the 30 characters
  // "\SYSTEM32\DRIVERS\KORLIXHW.SYS".
  EXPECT_EQ(Inspect::IsWin9x(*k), c.win9x);
  EXPECT_EQ(Inspect::DriverFile(*k), c.driver_file);
  EXPECT_EQ(Inspect::DevicePath(*k), c.device_path);
}

const std::string k98Chars = "C:\\" + std::string(95, 'W');
const std::string k99Chars = "C:\\" + std::string(96, 'W');

INSTANTIATE_TEST_SUITE_P(
    Releases, Paths,
    ::testing::Values(
        PathCase{"xp", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM32\\DRIVERS\\KORLIXHW.SYS", "\\\\.\\KORLIXHW", false},
        PathCase{"2000", "D:\\WINNT", "D:\\WINNT\\SYSTEM32\\DRIVERS\\KORLIXHW.SYS", "\\\\.\\KORLIXHW", false},
        // The directory is taken as returned, separator and all.
        PathCase{"nt4", "C:\\", "C:\\\\SYSTEM32\\DRIVERS\\KORLIXHW.SYS", "\\\\.\\KORLIXHW", false},
        PathCase{"98", "C:\\WINDOWS", "\\\\.\\KORLIXHW.VXD", "", true},
        PathCase{"95", "C:\\WIN95", "\\\\.\\KORLIXHW.VXD", "", true},
        PathCase{"me", "C:\\WINDOWS", "\\\\.\\KORLIXHW.VXD", "", true},
        // 98 characters and the 30 appended fill the field exactly.
        PathCase{"xp", k98Chars, k98Chars + "\\SYSTEM32\\DRIVERS\\KORLIXHW.SYS", "\\\\.\\KORLIXHW", false}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

// A Windows directory that leaves no room for the image path: nothing is
// written past DriverFile, and OpenDriver refuses without touching anything.
class LongWindowsDirectory : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LongWindowsDirectory, OpenRefusesAndTouchesNothing) {
  emulated::MachineConfig config = emulated::default_machine();
  // The whole directory is as long as the parameter. For example, 99 gives "C:\" plus 96 letters,
  // and 99 + 30 = 129 characters, one more than the 129-byte field can hold with its terminator.
  config.windows.windows_directory = "C:\\" + std::string(GetParam() - 3, 'L');
  config.windows.driver = DriverSetup::running;
  TestMachine m(config);
  auto k = make_korlix();
  const char(&field)[129] = Inspect::DriverFileField(*k);
  // The field's last byte stays the terminator.
  EXPECT_EQ(field[128], '\0');
  EXPECT_EQ(Inspect::DriverFile(*k), "");
  // When the image path does not fit, the device path is left empty too. With no Windows directory
  // at all, the device path is still set.
  EXPECT_EQ(Inspect::DevicePath(*k), "");

  const auto before = m.journal().last_sequence();
  EXPECT_FALSE(k->OpenDriver());
  EXPECT_FALSE(k->ActiveHW());
  EXPECT_TRUE(k->HardAccess());
  // Even this refused open selects port 1 at 0x378, as any failed open does.
  EXPECT_EQ(k->LPTNumber(), 1);
  EXPECT_EQ(Inspect::LPTBase(*k), 0x378);
  EXPECT_TRUE(m.calls_since(before).empty());
  k.reset();
  EXPECT_EQ(m.service()->state, machine::ServiceState::running);
  // The service that was running before is neither stopped nor started again.
  EXPECT_EQ(m.service()->starts, 0u);
  expect_clean_handles(m);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongWindowsDirectory, ::testing::Values(99u, 127u, 128u, 129u, 260u));

// A platform that gives no Windows directory leaves no image path, so the
// service cannot be installed or started from here; but the device path does
// not depend on it, and a driver that is running opens.
TEST(NoWindowsDirectory, ARunningDriverStillOpensAndNothingIsInstalled) {
  struct Case {
    DriverSetup driver;
    bool opens;
  };
  for (const Case c : {Case{DriverSetup::running, true}, Case{DriverSetup::installed, false},
                       Case{DriverSetup::absent, false}}) {
    SCOPED_TRACE(static_cast<int>(c.driver));
    TestMachine m(machine_with(c.driver, true));
    // Only the one call construction makes fails. The injected count checked below confirms the
    // fault hit during construction.
    m.faults().fail_next("GetWindowsDirectoryA", win32::ERROR_GEN_FAILURE);
    auto k = make_korlix();
    ASSERT_EQ(m.faults().injected(), 1u);
    EXPECT_EQ(Inspect::DriverFile(*k), "");
    EXPECT_EQ(Inspect::DevicePath(*k), "\\\\.\\KORLIXHW");
    EXPECT_EQ(k->OpenDriver(), c.opens);
    k->CloseDriver();
    k.reset();
    // Without an image path, no call that installs, starts, stops or deletes the service is made,
    // on open, close or destroy.
    for (const char* call : {"CreateServiceA", "StartServiceA", "ControlService", "DeleteService"}) {
      EXPECT_EQ(m.journal().count(call), 0u) << call;
    }
    if (c.driver != DriverSetup::absent) {
      // The service keeps the state the machine was built with.
      EXPECT_EQ(m.service()->state,
                c.driver == DriverSetup::running ? machine::ServiceState::running : machine::ServiceState::stopped);
    }
    expect_clean_handles(m);
  }
}

TEST(ControlCodes, FollowThePlatform) {
  struct Case {
    bool nt;
    std::uint32_t function;
    std::uint32_t code;
  };
  // On NT each code is 0x80002000 plus four times the function: 26 × 4 = 0x68, giving 0x80002068.
  // On 9x the code is the function number itself.
  const Case cases[] = {{true, 26, 0x80002068u}, {true, 27, 0x8000206Cu}, {true, 11, 0x8000202Cu},
                        {true, 30, 0x80002078u}, {true, 10, 0x80002028u}, {false, 26, 26u},
                        {false, 11, 11u},        {false, 30, 30u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.function) + (c.nt ? " nt" : " 9x"));
    TestMachine m(machine_with(DriverSetup::absent, c.nt));
    auto k = make_korlix();
    EXPECT_EQ(Inspect::CtlCode(*k, c.function), c.code);
  }
}

TEST(OpenDriver, SendsTheMapRequestWithTheTableRange) {
  TestMachine m;
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  const auto io = m.journal().entries_of("DeviceIoControl");
  ASSERT_EQ(io.size(), 1u);
  // Words 2 and 5 of the request buffer carry the range the test name refers to. Word 6 ends up
  // holding the mapped table's address, checked against the table pointer below.
  EXPECT_NE(io[0].args().find("0x80002068 [KORLIXHW 26: map], in 48, out 48"), std::string::npos) << io[0].args();
  EXPECT_EQ(Inspect::RequestWord(*k, 2), 0x408u);
  EXPECT_EQ(Inspect::RequestWord(*k, 5), 6u);
  // The table lives below 4 GiB and reads through the returned pointer.
  const auto address = reinterpret_cast<std::uintptr_t>(Inspect::LPTTable(*k));
  EXPECT_EQ(address, Inspect::RequestWord(*k, 6));
  EXPECT_LT(std::uint64_t{address}, std::uint64_t{1} << 32);
}

TEST(OpenDriver, OnAnOpenLinkChangesNothing) {
  TestMachine m;
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  k->SetHardAccess(false);
  k->SetLPTNumber(2);
  const auto before = m.journal().last_sequence();
  // A second open on an open link makes no platform call. It also keeps HardAccess and the
  // selection, which a fresh open would reset.
  EXPECT_TRUE(k->OpenDriver());
  EXPECT_TRUE(m.calls_since(before).empty());
  EXPECT_FALSE(k->HardAccess());
  EXPECT_EQ(k->LPTNumber(), 2);
  // Port 2 is the table's second entry.
  EXPECT_EQ(Inspect::LPTBase(*k), 0x278);
}

TEST(OpenDriver, FailureLeavesTheLinkClosedOnTheDefaultPort) {
  emulated::MachineConfig config = emulated::default_machine();
  // Without administrator rights the open fails.
  config.windows.administrator = false;
  TestMachine m(config);
  auto k = make_korlix();
  k->SetHardAccess(false);
  EXPECT_FALSE(k->OpenDriver());
  EXPECT_FALSE(k->ActiveHW());
  // Even a failed open resets HardAccess to true and selects port 1 at 0x378.
  EXPECT_TRUE(k->HardAccess());
  EXPECT_EQ(k->LPTNumber(), 1);
  EXPECT_EQ(Inspect::LPTBase(*k), 0x378);
  EXPECT_EQ(Inspect::LPTCount(*k), 0);  // unchanged
  EXPECT_EQ(Inspect::DriverHandle(*k), win32::invalid_handle_value());
  // All bits set at full pointer width: a failed open never looks open.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Inspect::DriverHandle(*k)), UINTPTR_MAX);
  // A failed open leaves nothing to close: no request, no pause.
  const auto before = m.now_ms();
  k->CloseDriver();
  // The close after a failed open takes no time on the machine's clock.
  EXPECT_EQ(m.now_ms(), before);
}

struct TableCase {
  machine::LptTable table;  // the BIOS's
  bool card;                // a PCI parallel card at 0xD010, its ECP registers at 0xD000
  int count;
  int base;
  machine::LptTable seen;  // what the component reads through its mapping
};

class LptTable : public ::testing::TestWithParam<TableCase> {};

// The BIOS's entries stay where they are; a card the driver found fills the
// first empty one.
TEST_P(LptTable, CountsEntriesAndTakesTheFirst) {
  emulated::MachineConfig config = emulated::default_machine();
  config.lpt_table = GetParam().table;
  // The card is found by the driver. It shows up only in the table the component reads, not in the
  // BIOS's memory.
  if (GetParam().card) config.devices.pci_parallel = machine::PciParallelCardConfig{};
  TestMachine m(config);
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  EXPECT_EQ(Inspect::LPTCount(*k), GetParam().count);
  EXPECT_EQ(Inspect::LPTBase(*k), GetParam().base);
  EXPECT_EQ(k->LPTNumber(), 1);
  const Port_32::PLPTAddresses table = Inspect::LPTTable(*k);
  ASSERT_NE(table, nullptr);
  // The mapped table is read at indexes 1 to 3 for the three entries.
  EXPECT_EQ((machine::LptTable{(*table)[1], (*table)[2], (*table)[3]}), GetParam().seen);
  EXPECT_EQ(machine::lpt_table(m->pc().memory()), GetParam().table) << "the BIOS's own table is left as it is";
}

// The count is the number of nonzero entries, and the base is entry 1 even when it is zero. For
// example, {0, 0x278, 0} gives count 1 and base 0. With a card, the first empty entry becomes
// 0xD010, giving count 2 and base 0xD010. With no empty entry, as in {0x3BC, 0x378, 0x278}, the
// card is not added.
INSTANTIATE_TEST_SUITE_P(Entries, LptTable,
                         ::testing::Values(TableCase{{0x378, 0x278, 0}, false, 2, 0x378, {0x378, 0x278, 0}},
                                           TableCase{{0x3BC, 0x378, 0x278}, false, 3, 0x3BC, {0x3BC, 0x378, 0x278}},
                                           TableCase{{0, 0x278, 0}, false, 1, 0, {0, 0x278, 0}},
                                           TableCase{{0x378, 0, 0x278}, false, 2, 0x378, {0x378, 0, 0x278}},
                                           TableCase{{0, 0, 0}, false, 0, 0, {0, 0, 0}},
                                           TableCase{{0, 0, 0}, true, 1, 0xD010, {0xD010, 0, 0}},
                                           TableCase{{0x378, 0x278, 0}, true, 3, 0x378, {0x378, 0x278, 0xD010}},
                                           TableCase{{0, 0x278, 0}, true, 2, 0xD010, {0xD010, 0x278, 0}},
                                           TableCase{{0x3BC, 0x378, 0x278}, true, 3, 0x3BC, {0x3BC, 0x378, 0x278}}),
                         [](const auto& param) {
                           const auto& entries = param.param.table;
                           // Entries are written in decimal. For example, {0x378, 0x278, 0}
                           // becomes lpt_888_632_0.
                           return "lpt_" + std::to_string(entries[0]) + "_" + std::to_string(entries[1]) + "_" +
                                  std::to_string(entries[2]) + (param.param.card ? "_and_a_card" : "");
                         });

TEST(LptTable, FailedMapGivesOnePortAt378) {
  for (const std::uint32_t error : {win32::ERROR_ACCESS_DENIED, win32::ERROR_NOT_ENOUGH_MEMORY}) {
    TestMachine m;
    m.faults().fail_next("driver.map", error);
    auto k = make_korlix();
    // A refused map does not fail the open: the link opens with no table.
    ASSERT_TRUE(k->OpenDriver());
    EXPECT_TRUE(k->ActiveHW());
    EXPECT_EQ(Inspect::LPTTable(*k), nullptr);
    EXPECT_EQ(Inspect::LPTCount(*k), 1);
    EXPECT_EQ(Inspect::LPTBase(*k), 0x378);
    // The nil table goes back in the unmap request at close.
    k->CloseDriver();
    EXPECT_EQ(Inspect::RequestWord(*k, 6), 0u);
    // Word 5 still carries the same value in the unmap request.
    EXPECT_EQ(Inspect::RequestWord(*k, 5), 6u);
    EXPECT_EQ(m.journal().count("unmap"), 1u);  // refused by the driver, unnoticed
  }
}

TEST(LptTable, StaleAddressIsNotTakenForANewTable) {
  TestMachine m;
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  k->CloseDriver();
  ASSERT_NE(Inspect::RequestWord(*k, 6), 0u);  // the released address
  // A driver that answers the map request without doing it.
  m.faults().fail_next("driver.map", 0);
  ASSERT_TRUE(k->OpenDriver());
  // The new open does not reuse the address left in word 6 by the last close. The table stays nil,
  // and the link falls back to one port at 0x378.
  EXPECT_EQ(Inspect::LPTTable(*k), nullptr);
  EXPECT_EQ(Inspect::LPTCount(*k), 1);
  EXPECT_EQ(Inspect::LPTBase(*k), 0x378);
}

TEST(LptTable, SelectionUsesTheMappedTable) {
  TestMachine m;
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  k->SetLPTNumber(2);
  EXPECT_EQ(k->LPTNumber(), 2);
  EXPECT_EQ(Inspect::LPTBase(*k), 0x278);
  k->SetLPTNumber(3);  // beyond the two ports found
  // Both 3 and 0 are refused, so only 1 up to the count found is accepted and the selection stays
  // 2.
  k->SetLPTNumber(0);
  EXPECT_EQ(k->LPTNumber(), 2);
}

TEST(LptTable, NilTableSelectsPortOneWithoutReadingIt) {
  TestMachine m;
  m.faults().fail_next("driver.map", win32::ERROR_ACCESS_DENIED);
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  k->SetLPTNumber(1);
  EXPECT_EQ(k->LPTNumber(), 1);
  EXPECT_EQ(Inspect::LPTBase(*k), 0x378);
  // The shadow stays all zero, since nothing is read from a nil table.
  EXPECT_EQ(Inspect::LPTShadow(*k), (std::array<Port_32::Byte, 3>{0, 0, 0}));
}

TEST(HardAccess, ResetByOpenAndClose) {
  TestMachine m;
  auto k = make_korlix();
  // A value set before the open is overwritten by OpenDriver.
  k->SetHardAccess(false);
  EXPECT_FALSE(k->HardAccess());
  ASSERT_TRUE(k->OpenDriver());
  EXPECT_TRUE(k->HardAccess());
  k->SetHardAccess(false);
  EXPECT_FALSE(k->HardAccess());
  k->CloseDriver();
  EXPECT_TRUE(k->HardAccess());
}

TEST(Pauses, CloseTakesAtLeastHalfASecond) {
  TestMachine m;
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  const auto start = m.now_ms();
  k->CloseDriver();
  EXPECT_GE(m.now_ms() - start, 500u);
  // Five Sleep calls add up to at least 500 ms of the machine's clock.
  EXPECT_EQ(m.journal().count("Sleep"), 5u);
  EXPECT_FALSE(k->ActiveHW());
}

TEST(Pauses, DestroyOfANeverOpenedObjectSendsNothing) {
  TestMachine m;
  auto k = make_korlix();
  const auto before = m.journal().last_sequence();
  const auto start = m.now_ms();
  k.reset();
  EXPECT_GE(m.now_ms() - start, 300u);
  // Destroying a never-opened object makes only the three Sleep calls, at least 300 ms in all, and
  // no request.
  EXPECT_EQ(m.calls_since(before), (std::vector<std::string>{"Sleep", "Sleep", "Sleep"}));
}

TEST(Pauses, DestroyOfAnOpenObjectClosesFirst) {
  TestMachine m;
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  const auto start = m.now_ms();
  k.reset();
  // At least 800 ms is the close's 500 plus the destructor's 300.
  EXPECT_GE(m.now_ms() - start, 800u);
  EXPECT_EQ(m.journal().count("unmap"), 1u);
  // After destruction, the default machine has no service left.
  EXPECT_EQ(m.service(), nullptr);
  expect_clean_handles(m);
}

TEST(Lifecycle, OpenCloseOpenMapsAgainAndSelectsPortOne) {
  TestMachine m;
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  k->SetLPTNumber(2);
  const auto handle = Inspect::DriverHandle(*k);
  k->CloseDriver();
  // Close keeps the selection; only the next open resets it to 1.
  EXPECT_EQ(k->LPTNumber(), 2);  // close keeps the selection
  EXPECT_EQ(Inspect::DriverHandle(*k), handle);  // and the closed handle's value
  ASSERT_TRUE(k->OpenDriver());
  EXPECT_EQ(k->LPTNumber(), 1);
  EXPECT_EQ(Inspect::LPTBase(*k), 0x378);
  EXPECT_EQ(m.journal().count("map"), 2u);
  // There are two map requests over the object's life, but only one live mapping: the close
  // unmapped the first.
  EXPECT_EQ(m.windows().driver()->mapping_count(), 1u);
  k.reset();
  expect_clean_handles(m);
}

TEST(Lifecycle, CloseKeepsTheClosedHandleValue) {
  TestMachine m;
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  const auto handle = Inspect::DriverHandle(*k);
  k->CloseDriver();
  EXPECT_EQ(Inspect::DriverHandle(*k), handle);
  EXPECT_EQ(m.windows().handles().open_count(), 0u);
}

TEST(Lifecycle, OwnerDestroysTheComponent) {
  TestMachine m;
  auto owner = std::make_unique<vcl::TComponent>(nullptr);
  // The owner takes the object and frees it when destroyed, so the test never deletes k.
  auto* k = new TKorlix(owner.get());
  ASSERT_TRUE(k->OpenDriver());
  owner.reset();
  // Destruction through the owner cleans up as a direct destroy does.
  EXPECT_EQ(m.service(), nullptr);
  expect_clean_handles(m);
}

}  // namespace
}  // namespace korlix::testing
