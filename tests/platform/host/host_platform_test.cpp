#include <korlix/host/host_platform.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <functional>
#include <map>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include <Port_32.h>
#include <korlix/inspect.h>
#include <korlix/ports_found.h>

#include "fake_system.h"

namespace korlix::host {
namespace {

using testing::FakeSystem;
using Inspect = Port_32::TKorlixInspector;
using Kind = platform::TrappedPortInstruction::Kind;

// A host platform on a fake machine, installed, with a TKorlix on it.
struct HostPlatformRig {
  explicit HostPlatformRig(FakeSystem& system, std::string ports = {}) : host(config(system, std::move(ports))), use(host) {}
  static HostConfig config(FakeSystem& system, std::string ports) {
    HostConfig c;
    c.system = &system;
    c.ports = std::move(ports);
    c.real_time = false;
    return c;
  }
  bool failed_with(const char* call, win32::DWORD error) {
    for (const auto& e : host.journal().entries()) {
      if (e.call() == call && e.failed && e.error == error) return true;
    }
    return false;
  }
  std::string refusal_reason() {
    for (const auto& e : host.journal().entries()) {
      if (e.call() == "driver refused to start") return e.args();
    }
    return {};
  }

  HostPlatform host;
  platform::ScopedBackend use;
  std::unique_ptr<Port_32::TKorlix> k = std::make_unique<Port_32::TKorlix>(nullptr);
};

TEST(HostLptTable, ComesFromTheBiosTheFirmwareOrTheKernelOrNowhere) {
  struct Case {
    const char* name;
    bool bios_readable;
    machine::LptTable bios;
    std::vector<System::FirmwareParport> firmware;
    std::vector<System::KernelParport> kernel;
    std::vector<System::PciParport> pci;
    LptSource source;
    machine::LptTable table;
  } const cases[] = {
      // A port the BIOS did not list takes the first entry it left empty.
      {"the BIOS lists ports, the firmware one more", true, {0x378, 0x278, 0}, {{0x3BC, 0}}, {{0, 0x3BC}}, {},
       LptSource::bios_data_area, {0x378, 0x278, 0x3BC}},
      {"the BIOS lists ports, a PCI card besides", true, {0x378, 0, 0}, {}, {},
       {{0xD010, 0xD000, 5, 0, 0, 0x1C00, 0x3050}}, LptSource::bios_data_area, {0x378, 0xD010, 0}},
      {"the BIOS lists none, the kernel one", true, {0, 0, 0}, {}, {{0, 0xD010}}, {}, LptSource::kernel,
       {0xD010, 0, 0}},
      {"no /dev/mem, the kernel's four in the BIOS's order", false, {}, {},
       {{0, 0xD010}, {1, 0x278}, {2, 0xD020}, {3, 0x378}}, {}, LptSource::kernel, {0x378, 0x278, 0xD010}},
      // What an ordinary user's capability-enabled korlix sees on a PC
      // without the kernel's parport driver: /dev/mem is root's alone.
      {"no /dev/mem, no parport driver: the firmware's two", false, {}, {{0x278, 0}, {0x378, 0x778}}, {}, {},
       LptSource::firmware, {0x378, 0x278, 0}},
      {"the firmware's and the kernel's together", false, {}, {{0x378, 0}}, {{0, 0x378}, {1, 0xD010}}, {},
       LptSource::firmware, {0x378, 0xD010, 0}},
      // Today's PC without the parport driver: sysfs alone knows its card.
      {"no /dev/mem, no parport driver: a PCI card", false, {}, {}, {},
       {{0xE000, 0xE010, 2, 0, 0, 0x1C00, 0x3050}}, LptSource::pci_bus, {0xE000, 0, 0}},
      {"the BIOS read and lists none, no kernel ports", true, {0, 0, 0}, {}, {}, {}, LptSource::bios_data_area,
       {0, 0, 0}},
      {"neither", false, {}, {}, {}, {}, LptSource::none, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    if (!c.bios_readable) system.physical_error = EACCES;
    system.set_lpt_table(c.bios[0], c.bios[1], c.bios[2]);
    system.firmware_ports = c.firmware;
    system.kernel_ports = c.kernel;
    system.pci_ports = c.pci;
    for (const auto& p : c.kernel) system.parport_open_errors[p.number] = EACCES;  // raw ports here
    HostPlatformRig rig(system);
    EXPECT_EQ(rig.host.lpt_source(), c.source);
    EXPECT_EQ(rig.host.host_lpt_table(), c.table);
    // The table's ports are allowed; what the driver maps shows the same table.
    for (const std::uint16_t base : c.table) {
      if (base != 0) {
        EXPECT_TRUE(rig.host.allowed_ports().allows(base, 3)) << base;
      }
    }
    ASSERT_TRUE(rig.k->OpenDriver());
    const Port_32::PLPTAddresses mapped = Inspect::LPTTable(*rig.k);
    if (c.source == LptSource::none) {
      EXPECT_EQ(mapped, nullptr);  // the map is refused: the component's no-table path
      EXPECT_TRUE(rig.failed_with("map", win32::ERROR_ACCESS_DENIED));
    } else {
      ASSERT_NE(mapped, nullptr);
      EXPECT_EQ((*mapped)[1], c.table[0]);
      EXPECT_EQ((*mapped)[2], c.table[1]);
      EXPECT_EQ((*mapped)[3], c.table[2]);
    }
  }
}

TEST(HostStart, WithoutPrivilegeTheDriverDoesNotStartAndSaysWhy) {
  struct Case {
    int error;
    win32::DWORD code;
    const char* says;
  } const cases[] = {
      {EPERM, win32::ERROR_PRIVILEGE_NOT_HELD, "run it as root"},
      {ENOSYS, win32::ERROR_NOT_SUPPORTED, "no access to I/O ports"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    FakeSystem system;
    system.set_lpt_table(0x378, 0, 0);
    system.ioperm_error = c.error;
    HostPlatformRig rig(system);
    EXPECT_FALSE(rig.k->OpenDriver());
    EXPECT_FALSE(rig.host.driver_privileged());
    EXPECT_TRUE(rig.failed_with("StartServiceA", c.code));
    EXPECT_NE(rig.refusal_reason().find(c.says), std::string::npos) << rig.refusal_reason();
    EXPECT_TRUE(system.accesses.empty());
  }
}

// The privilege is taken for one request at a time, for the runs of
// allowed ports its accesses touch, and given back before it returns: no
// thread holds any between requests, so none is left after the stop and
// none passes to a child process.
TEST(HostPrivilege, EachRequestTakesTheRunsItTouchesAndGivesThemBack) {
  using Runs = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
  const auto runs = [](const FakeSystem& system, bool on) {
    Runs taken;
    for (const auto& g : system.ioperm_calls) {
      if (g.on == on) taken.emplace_back(g.from, g.count);
    }
    return taken;
  };
  FakeSystem system;
  system.set_lpt_table(0x378, 0, 0);
  HostPlatformRig rig(system, "0x300-0x31F");
  ASSERT_TRUE(rig.k->OpenDriver());
  EXPECT_FALSE(system.anyone_privileged()) << "the start only asked whether the kernel gives it";
  struct Case {
    const char* name;
    std::function<void()> request;
    Runs taken;
  } const cases[] = {
      {"one port of the FIFO card", [&] { rig.k->GetPortB(0x301); }, {{0x300, 0x20}}},
      {"CMOS", [&] { rig.k->SetPortB(0x70, 0x0A); }, {{0x70, 2}}},
      {"a command list on two devices, each run once",
       [&] {
         Port_32::TPortCommand list[] = {{Port_32::pcWrite, 0x0A, 0x70}, {Port_32::pcRead, 0, 0x71},
                                         {Port_32::pcWrite, 0x55, 0x378}, {Port_32::pcRead, 0, 0x70}};
         rig.k->PortControl(list, 4);
       },
       {{0x70, 2}, {0x378, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system.ioperm_calls.clear();
    c.request();
    EXPECT_EQ(runs(system, true), c.taken);
    EXPECT_EQ(runs(system, false), c.taken) << "all of it given back";
    for (const auto& g : system.ioperm_calls) EXPECT_EQ(g.thread, std::this_thread::get_id());
    EXPECT_FALSE(system.anyone_privileged());
  }
  EXPECT_EQ(system.iopl_calls, 0);
  EXPECT_TRUE(system.unprivileged.empty()) << system.unprivileged.front();
  EXPECT_NE(rig.host.privilege().find("given back at its end"), std::string::npos) << rig.host.privilege();
}

TEST(HostPrivilege, AboveTheIopermPortsIoplIsTakenForTheRequestAlone) {
  for (const char* ports : {"0xD010-0xD017", "all"}) {
    SCOPED_TRACE(ports);
    FakeSystem system;
    HostPlatformRig rig(system, ports);
    ASSERT_TRUE(rig.k->OpenDriver());
    system.iopl_levels.clear();
    rig.k->GetPortB(0xD011);
    EXPECT_EQ(system.iopl_levels, (std::vector<int>{3, 0}));
    EXPECT_TRUE(system.ioperm_calls.empty());
    EXPECT_FALSE(system.anyone_privileged());
    EXPECT_TRUE(system.unprivileged.empty());
    EXPECT_NE(rig.host.privilege().find("iopl 3"), std::string::npos);
  }
}

TEST(HostStart, PortsNotUnderstoodAreRefusedBeforeAnythingStarts) {
  FakeSystem system;
  for (const char* ports : {"0x300-", "0x400-0x300", "0x10000", "lpt1", ","}) {
    SCOPED_TRACE(ports);
    EXPECT_THROW(HostPlatform(HostPlatformRig::config(system, ports)), std::invalid_argument);
  }
  EXPECT_TRUE(system.ioperm_calls.empty());
}

TEST(HostPorts, TheDriverTouchesOnlyTheAllowedPorts) {
  FakeSystem system;
  system.set_lpt_table(0x378, 0, 0);
  system.ports[0x379] = 0xDF;
  HostPlatformRig rig(system);
  ASSERT_TRUE(rig.k->OpenDriver());
  system.accesses.clear();

  EXPECT_EQ(rig.k->GetPortB(0x379), 0xDF);
  rig.k->SetPortB(0x378, 0x55);
  EXPECT_EQ(system.accesses, (std::vector<std::string>{"in 0x379", "out 0x378 0x55"}));

  // Outside: refused, and nothing reaches the machine.
  system.accesses.clear();
  rig.k->GetPortB(0x80);
  rig.k->SetPortB(0x80, 1);
  rig.k->GetPortW(0x37A);  // one port inside, one outside
  EXPECT_TRUE(system.accesses.empty());
  // Each request was refused by the driver, by name, and its caller told.
  for (const char* request : {"read port b", "write port b", "read port w"}) {
    EXPECT_TRUE(rig.failed_with(request, win32::ERROR_ACCESS_DENIED)) << request;
  }
  EXPECT_TRUE(rig.failed_with("DeviceIoControl", win32::ERROR_ACCESS_DENIED));

  // A command list naming one port it may not touch touches none.
  Port_32::TPortCommand list[] = {{Port_32::pcWrite, 0xAA, 0x378}, {Port_32::pcRead, 0, 0x80}};
  rig.k->PortControl(list, 2);
  EXPECT_TRUE(system.accesses.empty());
  EXPECT_EQ(list[0].Command & Port_32::pcDone, 0);
}

// Another thread's request takes and gives back its own, as the thread
// that opened the driver does: none keeps any after its request.
TEST(HostPrivilege, EveryThreadGivesBackWhatItTook) {
  FakeSystem system;
  system.set_lpt_table(0x378, 0, 0);
  HostPlatformRig rig(system);
  ASSERT_TRUE(rig.k->OpenDriver());
  system.ioperm_calls.clear();
  rig.k->GetPortB(0x70);
  std::thread other([&] { rig.k->GetPortB(0x71); });
  other.join();
  std::map<std::thread::id, int> balance;
  for (const auto& g : system.ioperm_calls) balance[g.thread] += g.on ? 1 : -1;
  EXPECT_EQ(balance.size(), 2u);
  for (const auto& [thread, held] : balance) EXPECT_EQ(held, 0);
  EXPECT_FALSE(system.anyone_privileged());
  EXPECT_TRUE(system.unprivileged.empty());
}

// While a thread holds the privilege, no signal reaches it: no handler of
// the program's runs then (and forks, or spawns, a child that would start
// with it).
TEST(HostPrivilege, NoSignalReachesAThreadWhileItHoldsThePrivilege) {
  FakeSystem system;
  system.set_lpt_table(0x378, 0, 0);
  HostPlatformRig rig(system);
  ASSERT_TRUE(rig.k->OpenDriver());
  system.signals_blocked_at_access.clear();
  rig.k->GetPortB(0x70);
  platform::TrappedPortInstruction in{platform::TrappedPortInstruction::Kind::in, 1, 0x71, 0, nullptr, 1, false};
  EXPECT_TRUE(rig.host.perform_trapped(in));
  EXPECT_EQ(system.signals_blocked_at_access, (std::vector<bool>{true, true}));
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  EXPECT_FALSE(sigismember(&now, SIGUSR1)) << "the thread's signals come through again afterwards";
}

TEST(HostTrap, PerformsAllowedPortsOnlyOnceTheDriverStarted) {
  FakeSystem system;
  system.set_lpt_table(0x378, 0, 0);
  system.ports[0x379] = 0x7F;
  HostPlatformRig rig(system);
  platform::TrappedPortInstruction in{Kind::in, 1, 0x379, 0, nullptr, 1, false};
  EXPECT_FALSE(rig.host.perform_trapped(in));  // no privilege before the start
  ASSERT_TRUE(rig.k->OpenDriver());
  ASSERT_TRUE(rig.host.perform_trapped(in));
  EXPECT_EQ(in.value, 0x7Fu);
  platform::TrappedPortInstruction outside{Kind::out, 1, 0x80, 1, nullptr, 1, false};
  EXPECT_FALSE(rig.host.perform_trapped(outside));
  std::uint8_t bytes[3] = {1, 2, 3};
  platform::TrappedPortInstruction outs{Kind::outs, 1, 0x378, 0, bytes, 3, false};
  ASSERT_TRUE(rig.host.perform_trapped(outs));
  EXPECT_EQ(system.accesses.back(), "out 0x378 0x3");
}

// Under Secure Boot's lockdown the kernel refuses port instructions to root
// too: the parallel ports still work through ppdev, and the driver says why
// the rest is out; without ppdev the start fails, saying so.
TEST(HostLockdown, TheParallelPortsGoThroughPpdevAndTheRestIsOutWithTheReason) {
  for (const bool ppdev : {true, false}) {
    SCOPED_TRACE(ppdev ? "ppdev" : "no ppdev");
    FakeSystem system;
    system.set_lpt_table(0x378, 0, 0);
    if (ppdev) system.kernel_ports = {{0, 0x378}};
    system.ioperm_error = EPERM;
    system.iopl_error = EPERM;
    system.lockdown = true;
    HostPlatformRig rig(system);
    EXPECT_EQ(rig.k->OpenDriver(), ppdev);
    if (!ppdev) {
      EXPECT_NE(rig.refusal_reason().find("locked down (Secure Boot)"), std::string::npos) << rig.refusal_reason();
      continue;
    }
    EXPECT_NE(rig.host.privilege().find("the kernel is locked down"), std::string::npos) << rig.host.privilege();
    EXPECT_NE(rig.host.privilege().find("(0x378-0x37A)"), std::string::npos) << rig.host.privilege();
    system.parport_registers[{100, 1}] = 0x5F;
    EXPECT_EQ(rig.k->GetPortB(0x379), 0x5F);
    EXPECT_EQ(rig.k->GetPortB(0x70), 0xFF);
    EXPECT_TRUE(rig.failed_with("read port b", win32::ERROR_ACCESS_DENIED));
  }
}

TEST(HostPpdev, AKernelParallelPortGoesThroughPpdevAndAloneServesAnOrdinaryUser) {
  FakeSystem system;
  system.physical_error = EACCES;  // no /dev/mem for an ordinary user
  system.kernel_ports = {{0, 0x378}, {1, 0x278}};
  system.parport_open_errors[1] = EACCES;  // parport1 is not the user's
  system.ioperm_error = EPERM;
  system.parport_registers[{100, 1}] = 0xDF;  // parport0's status
  HostPlatformRig rig(system);
  ASSERT_TRUE(rig.k->OpenDriver());
  EXPECT_TRUE(rig.host.driver_privileged());
  EXPECT_NE(rig.host.privilege().find("only the parallel ports reached through ppdev"), std::string::npos);
  EXPECT_NE(rig.host.privilege().find("(0x378-0x37A)"), std::string::npos);
  EXPECT_TRUE(rig.host.host().allows(0x378, 3));
  EXPECT_FALSE(rig.host.host().allows(0x278, 1));
  EXPECT_FALSE(rig.host.host().allows(0x60, 1));
  ASSERT_EQ(rig.host.parallel_routes().size(), 2u);
  EXPECT_EQ(HostPlatform::describe(rig.host.parallel_routes()[0]), "0x378: ppdev, /dev/parport0");
  EXPECT_NE(HostPlatform::describe(rig.host.parallel_routes()[1]).find("port instructions (/dev/parport1: "),
            std::string::npos);

  system.accesses.clear();
  EXPECT_EQ(rig.k->GetPortB(0x379), 0xDF);
  rig.k->SetPortB(0x378, 0x41);
  rig.k->SetPortB(0x379, 0x00);  // no latch: goes nowhere
  rig.k->GetPortB(0x278);        // not reachable without privilege: refused
  rig.k->GetPortB(0x60);
  EXPECT_EQ(system.accesses, (std::vector<std::string>{"ppdev read 100.1", "ppdev write 100.0 0x41"}));

  // The direct path's instructions on that port go the same way.
  platform::TrappedPortInstruction out{Kind::out, 1, 0x37A, 0x04, nullptr, 1, false};
  ASSERT_TRUE(rig.host.perform_trapped(out));
  EXPECT_EQ(system.accesses.back(), "ppdev write 100.2 0x4");
  platform::TrappedPortInstruction raw{Kind::in, 1, 0x60, 0, nullptr, 1, false};
  EXPECT_FALSE(rig.host.perform_trapped(raw));
  // A wider instruction within the port's registers goes a byte at a time,
  // as the driver's requests do; without privilege it has no other way.
  system.accesses.clear();
  platform::TrappedPortInstruction word_in{Kind::in, 2, 0x378, 0, nullptr, 1, false};
  ASSERT_TRUE(rig.host.perform_trapped(word_in));
  EXPECT_EQ(word_in.value, 0xDF41u);
  platform::TrappedPortInstruction word_out{Kind::out, 2, 0x379, 0x0C00, nullptr, 1, false};
  ASSERT_TRUE(rig.host.perform_trapped(word_out));
  EXPECT_EQ(system.accesses, (std::vector<std::string>{"ppdev read 100.0", "ppdev read 100.1", "ppdev write 100.2 0xC"}));
  EXPECT_EQ(rig.k->GetPortW(0x378), 0xDF41);
  // Past the port's three registers there is nothing to reach.
  platform::TrappedPortInstruction past{Kind::in, 4, 0x378, 0, nullptr, 1, false};
  EXPECT_FALSE(rig.host.perform_trapped(past));

  rig.k.reset();
}

TEST(HostPpdev, AStringInstructionRefusedPartwayCountsWhatItDidAndLeavesTheRest) {
  FakeSystem system;
  system.kernel_ports = {{0, 0x378}};
  system.ioperm_error = EPERM;  // ppdev alone
  system.parport_registers[{100, 1}] = 0x5A;
  HostPlatformRig rig(system);
  ASSERT_TRUE(rig.k->OpenDriver());
  struct Case {
    const char* name;
    Kind kind;
    bool descending;
  };
  const Case cases[] = {{"rep insb", Kind::ins, false},
                        {"rep insb, downwards", Kind::ins, true},
                        {"rep outsb", Kind::outs, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t bytes[8];
    std::memset(bytes, 0xAA, sizeof bytes);
    system.parport_io_error = EIO;
    system.parport_io_fails_after = 2;  // the third element is refused
    const std::uint16_t port = c.kind == Kind::ins ? 0x379 : 0x378;  // status has no latch: its writes go nowhere
    platform::TrappedPortInstruction run{c.kind, 1, port, 0, c.descending ? &bytes[7] : &bytes[0], 8, c.descending};
    EXPECT_FALSE(rig.host.perform_trapped(run));
    EXPECT_EQ(run.done, 2u);
    const std::uint8_t done_byte = c.kind == Kind::ins ? 0x5A : 0xAA;
    for (std::size_t i = 0; i < 8; ++i) {
      const std::size_t walked = c.descending ? 7 - i : i;
      EXPECT_EQ(bytes[walked], i < 2 ? done_byte : 0xAA) << "element " << i;
    }
  }
  system.parport_io_error = 0;
  rig.k.reset();
}

// Each way ppdev fails gets the remedy a user of the parallel ports alone
// needs: the device not theirs, no ppdev, the printer driver holding it.
TEST(HostPpdev, NeitherPrivilegeNorPpdevRefusesTheStartNamingBothWays) {
  struct Case {
    int open_error;
    const char* holder;
    const char* remedy;
  } const cases[] = {
      {EACCES, nullptr, "/dev/parport0: the device is not this user's: join the group it belongs to (lp on Debian"},
      {ENOENT, nullptr, "/dev/parport0: the kernel's ppdev is not loaded: sudo modprobe ppdev"},
      {EBUSY, "lp0", "/dev/parport0: to free it, unload the kernel's printer driver (sudo modprobe -r lp)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remedy);
    FakeSystem system;
    system.kernel_ports = {{0, 0x378}};
    if (c.holder != nullptr) {
      system.parport_holders[0] = c.holder;
    } else {
      system.parport_open_errors[0] = c.open_error;
    }
    system.ioperm_error = EPERM;
    HostPlatformRig rig(system);
    EXPECT_FALSE(rig.k->OpenDriver());
    EXPECT_NE(rig.refusal_reason().find("run it as root, or give the program the capability"), std::string::npos);
    EXPECT_NE(rig.refusal_reason().find(c.remedy), std::string::npos) << rig.refusal_reason();
  }
}

TEST(HostPpdev, ClaimedPortsAreReleasedWithThePlatform) {
  FakeSystem system;
  system.set_lpt_table(0x378, 0, 0);
  system.kernel_ports = {{0, 0x378}};
  {
    HostPlatformRig rig(system);
    ASSERT_TRUE(rig.k->OpenDriver());
    EXPECT_EQ(HostPlatform::describe(rig.host.parallel_routes()[0]), "0x378: ppdev, /dev/parport0");
    rig.k.reset();
  }
  EXPECT_EQ(system.closed_parports, (std::vector<int>{100}));
}

TEST(HostDisks, WithoutLegacyChannelsThePositionsAreTheKernelsAtaDisks) {
  FakeSystem system;  // nothing answers at 0x1F0 or 0x170: the ports float
  system.ata_disks = {"/dev/sda", "/dev/sdb"};
  std::array<std::uint8_t, 512> block{};
  // Words 27-46, the first character of each pair in the word's high byte.
  const std::string model = "SAMPLE AHCI DISK";
  for (std::size_t i = 0; i < model.size(); ++i) block[54 + (i ^ 1)] = static_cast<std::uint8_t>(model[i]);
  system.identify_blocks["/dev/sdb"] = block;
  HostPlatformRig rig(system);
  ASSERT_TRUE(rig.k->OpenDriver());
  Port_32::THDDInfo info{};
  rig.k->GetHDDInfo(1, true, info);
  EXPECT_EQ(info.Model.view().substr(0, model.size()), model);
  const std::string nothing(40, '\0');
  rig.k->GetHDDInfo(0, true, info);  // sda did not answer
  EXPECT_EQ(info.Model.view(), nothing);
  EXPECT_TRUE(rig.failed_with("identify", win32::ERROR_GEN_FAILURE));
  rig.k->GetHDDInfo(2, true, info);  // no third disk
  EXPECT_EQ(info.Model.view(), nothing);
  EXPECT_TRUE(rig.failed_with("identify", win32::ERROR_BAD_UNIT));
}

TEST(HostDisks, ChannelsTheKernelDrivesAreLeftToItAndItsDisksAskedThroughIt) {
  FakeSystem system;
  system.ata_channels = {0x170, 0x1F0};  // an IDE controller in compatibility mode, its driver bound
  system.ports[0x1F7] = 0x50;           // and a drive that would answer there: ready
  system.ata_disks = {"/dev/sda"};
  std::array<std::uint8_t, 512> block{};
  const std::string model = "KERNEL IDE DISK";
  for (std::size_t i = 0; i < model.size(); ++i) block[54 + (i ^ 1)] = static_cast<std::uint8_t>(model[i]);
  system.identify_blocks["/dev/sda"] = block;
  HostPlatformRig rig(system);
  EXPECT_EQ(rig.host.allowed_ports().describe(), "0x060, 0x064, 0x070-0x071");
  ASSERT_TRUE(rig.k->OpenDriver());
  system.accesses.clear();
  Port_32::THDDInfo info{};
  rig.k->GetHDDInfo(0, true, info);
  EXPECT_EQ(info.Model.view().substr(0, model.size()), model);
  for (const std::string& access : system.accesses) {
    EXPECT_EQ(access.find(" 0x1F"), std::string::npos) << access;
    EXPECT_EQ(access.find(" 0x17"), std::string::npos) << access;
    EXPECT_EQ(access.find(" 0x3F6"), std::string::npos) << access;
  }
  // Asked for, the ports are the user's to drive.
  FakeSystem again;
  again.ata_channels = {0x1F0};
  HostPlatformRig allowed(again, "0x1F0-0x1F7,0x3F6");
  EXPECT_TRUE(allowed.host.allowed_ports().allows(0x1F0, 8));
  EXPECT_TRUE(allowed.host.allowed_ports().allows(0x3F6));
  allowed.k.reset();
  rig.k.reset();
}

// A card the kernel's parport driver serves, which lp holds: listed with
// its place on the bus, its parport number and its holder.
TEST(HostFoundPorts, NameTheCardItsParportAndWhoHoldsIt) {
  FakeSystem system;
  system.physical_error = EACCES;
  system.pci_ports = {{0xD010, 0xD000, 5, 0, 0, 0x1C00, 0x3050}};
  system.kernel_ports = {{0, 0xD010}};
  system.parport_holders[0] = "lp0";
  HostPlatformRig rig(system);
  ASSERT_TRUE(rig.k->OpenDriver());
  const auto ports = found_parallel_ports(*rig.k);
  ASSERT_TRUE(ports.has_value());
  ASSERT_EQ(ports->size(), 1u);
  const FoundPort& port = ports->front();
  EXPECT_EQ(port.base, 0xD010);
  EXPECT_EQ(port.extended, 0xD000);
  EXPECT_EQ(port.lpt_number, 1);
  EXPECT_EQ(port.parport, 0u);
  EXPECT_TRUE(port.held_elsewhere);
  EXPECT_EQ(describe_origin(port), "PCI 0000:05:00.0, 1c00:3050");
}

// The bare writes `korlix lpt --latency` times: the port's own accesses,
// without a request, each timed; only while the driver runs, and only on a
// port it may touch.
TEST(HostBareWrites, GoToThePortWithoutTheDriverAndAreTimed) {
  FakeSystem system;
  system.set_lpt_table(0x378, 0, 0);
  HostPlatformRig rig(system);
  const std::array<std::uint8_t, 3> values{0x55, 0xAA, 0x00};
  std::array<double, 3> us{-1, -1, -1};
  EXPECT_FALSE(rig.host.time_bare_writes(0x378, values, us)) << "the driver has not started";
  ASSERT_TRUE(rig.k->OpenDriver());
  system.accesses.clear();
  ASSERT_TRUE(rig.host.time_bare_writes(0x378, values, us));
  EXPECT_EQ(system.accesses, (std::vector<std::string>{"out 0x378 0x55", "out 0x378 0x55", "out 0x378 0xAA",
                                                       "out 0x378 0x0"}));
  for (const double each : us) EXPECT_GE(each, 0.0);
  EXPECT_FALSE(rig.host.time_bare_writes(0x80, values, us)) << "a port outside the allowed ones";
  rig.k.reset();
}

}  // namespace
}  // namespace korlix::host
