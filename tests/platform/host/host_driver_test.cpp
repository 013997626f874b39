// The host's driver on a fake machine: what the kernel refuses fails the
// request, the stop gives back all the start took, a port someone else
// holds is neither waited for nor touched, and the trap and the driver's
// start and stop never race.

#include <korlix/host/host_platform.h>

#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Port_32.h>

#include "fake_system.h"

namespace korlix::host {
namespace {

using testing::FakeSystem;
using Kind = platform::TrappedPortInstruction::Kind;

// A host platform on a fake machine with a kernel parallel port at 0x378
// (/dev/parport0, which ppdev opens as handle 100), installed, with a
// TKorlix on it.
struct HostDriverRig {
  explicit HostDriverRig(FakeSystem& system) : host(config(system)), use(host) {}
  static HostConfig config(FakeSystem& system) {
    system.set_lpt_table(0x378, 0, 0);
    system.kernel_ports = {{0, 0x378}};
    HostConfig c;
    c.system = &system;
    c.real_time = false;
    return c;
  }
  // The driver entry of the last request that failed, as korlix shows it.
  std::string last_failure() {
    std::string found;
    for (const auto& e : host.journal().entries()) {
      if (e.failed && e.source == machine::Source::driver) found = e.call() + ": " + e.args() + " -> " + e.result();
    }
    return found;
  }
  // The last DeviceIoControl's outcome.
  std::pair<bool, win32::DWORD> last_request() {
    std::pair<bool, win32::DWORD> outcome{true, 0};
    for (const auto& e : host.journal().entries_of("DeviceIoControl")) outcome = {!e.failed, e.error};
    return outcome;
  }

  HostPlatform host;
  platform::ScopedBackend use;
  std::unique_ptr<Port_32::TKorlix> k = std::make_unique<Port_32::TKorlix>(nullptr);
};

bool trapped_in(HostPlatform& host, std::uint16_t port) {
  platform::TrappedPortInstruction in{Kind::in, 1, port, 0, nullptr, 1, false};
  return host.perform_trapped(in);
}

// None of these may complete with TRUE (a write dropped, a read of 0xFF,
// GetLastError 0, nothing journaled): the request fails with the kernel's
// error, and the driver's entry says why.
TEST(HostRefusals, AnAccessTheKernelRefusesFailsItsRequestWithItsError) {
  struct Case {
    const char* name;
    void (*arrange)(FakeSystem&);
    void (*act)(Port_32::TKorlix&);
    win32::DWORD error;
    const char* said;
  } const cases[] = {
      {"a ppdev read", [](FakeSystem& s) { s.parport_io_error = EIO; },
       [](Port_32::TKorlix& k) { k.GetPortB(0x379); }, win32::ERROR_IO_DEVICE, "reading it failed: ppdev on /dev/parport0"},
      {"a ppdev write", [](FakeSystem& s) { s.parport_io_error = EIO; },
       [](Port_32::TKorlix& k) { k.SetPortB(0x378, 0x41); }, win32::ERROR_IO_DEVICE, "writing it failed: ppdev"},
      {"a pin through ppdev", [](FakeSystem& s) { s.parport_io_error = EIO; },
       [](Port_32::TKorlix& k) { k.GetPin(11); }, win32::ERROR_IO_DEVICE, "port 0x0379"},
      {"a port held by the kernel's printer driver", [](FakeSystem& s) { s.parport_holders[0] = "lp0"; },
       [](Port_32::TKorlix& k) { k.SetPortB(0x378, 0x41); }, win32::ERROR_BUSY, "in use by lp0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    c.arrange(system);
    HostDriverRig rig(system);
    ASSERT_TRUE(rig.k->OpenDriver());
    c.act(*rig.k);
    EXPECT_EQ(rig.last_request(), (std::pair<bool, win32::DWORD>{false, c.error}));
    EXPECT_NE(rig.last_failure().find(c.said), std::string::npos) << rig.last_failure();
    rig.k.reset();
  }
}

TEST(HostRefusals, AThreadThatCannotTakeThePrivilegeFailsItsRequest) {
  FakeSystem system;
  HostDriverRig rig(system);
  ASSERT_TRUE(rig.k->OpenDriver());
  system.ioperm_error = EPERM;  // from now on, as for a thread the kernel refuses
  std::thread other([&] { rig.k->GetPortB(0x70); });
  other.join();
  EXPECT_EQ(rig.last_request(), (std::pair<bool, win32::DWORD>{false, win32::ERROR_PRIVILEGE_NOT_HELD}));
  EXPECT_NE(rig.last_failure().find("this thread may not use port 0x0070"), std::string::npos) << rig.last_failure();
  system.accesses.clear();
  platform::TrappedPortInstruction in{Kind::in, 1, 0x71, 0, nullptr, 1, false};
  std::thread trapped([&] { EXPECT_FALSE(rig.host.perform_trapped(in)); });
  trapped.join();
  EXPECT_TRUE(system.accesses.empty());
  rig.k.reset();
}

TEST(HostStop, TheStopReleasesTheClaimsLeavesNoPrivilegeAndTheTrapRefusesFromThen) {
  FakeSystem system;
  HostDriverRig rig(system);
  ASSERT_TRUE(rig.k->OpenDriver());  // installs and starts the service
  ASSERT_TRUE(rig.host.driver_privileged());
  // A worker that used the direct path, and one that made requests.
  std::thread direct([&] {
    EXPECT_TRUE(trapped_in(rig.host, 0x379));
    EXPECT_TRUE(trapped_in(rig.host, 0x70));
  });
  direct.join();
  std::thread requests([&] { rig.k->GetPortB(0x71); });
  requests.join();
  EXPECT_FALSE(system.anyone_privileged()) << "between accesses no thread holds it";

  rig.k->CloseDriver();  // stops and removes the service it installed
  EXPECT_FALSE(rig.host.driver_privileged());
  EXPECT_EQ(system.closed_parports, (std::vector<int>{100}));
  EXPECT_FALSE(rig.host.parallel_routes()[0].through_ppdev());
  EXPECT_FALSE(system.anyone_privileged());
  // Each range a thread was granted, given back by that thread.
  std::map<std::pair<std::thread::id, std::uint16_t>, int> balance;
  for (const auto& g : system.ioperm_calls) balance[{g.thread, g.from}] += g.on ? 1 : -1;
  for (const auto& [grant, held] : balance) EXPECT_EQ(held, 0) << grant.second;
  system.accesses.clear();
  std::thread after([&] {
    EXPECT_FALSE(trapped_in(rig.host, 0x379));
    EXPECT_FALSE(trapped_in(rig.host, 0x70));
  });
  after.join();
  EXPECT_TRUE(system.accesses.empty());
  EXPECT_TRUE(system.unprivileged.empty()) << system.unprivileged.front();
  EXPECT_NE(rig.host.privilege().find("stopped"), std::string::npos) << rig.host.privilege();

  // Started again, it claims anew.
  ASSERT_TRUE(rig.k->OpenDriver());
  EXPECT_TRUE(rig.host.parallel_routes()[0].through_ppdev());
  EXPECT_TRUE(trapped_in(rig.host, 0x379));
  rig.k.reset();
  EXPECT_EQ(system.closed_parports, (std::vector<int>{100, 100}));
}

TEST(HostStop, IoplIsGivenBackToo) {
  FakeSystem system;
  system.set_lpt_table(0x378, 0, 0);
  HostConfig config = HostDriverRig::config(system);
  config.ports = "0xD000-0xD007";  // above 0x3FF: only iopl reaches it
  HostPlatform host(config);
  platform::ScopedBackend use(host);
  auto k = std::make_unique<Port_32::TKorlix>(nullptr);
  ASSERT_TRUE(k->OpenDriver());
  k->GetPortB(0xD001);
  k->CloseDriver();
  // Each time taken for a while, and given back.
  ASSERT_FALSE(system.iopl_levels.empty());
  for (std::size_t i = 0; i < system.iopl_levels.size(); ++i) EXPECT_EQ(system.iopl_levels[i], i % 2 == 0 ? 3 : 0);
  EXPECT_EQ(system.iopl_levels.size() % 2, 0u);
  EXPECT_FALSE(system.anyone_privileged());
}

// A request whose later run the kernel refuses fails, and gives back the
// runs it was granted before.
TEST(HostStop, APrivilegeRefusedPartwayIsNotKeptInPart) {
  FakeSystem system;
  HostDriverRig rig(system);
  ASSERT_TRUE(rig.k->OpenDriver());
  system.kernel_ports.clear();
  system.ioperm_refused_at = 0x170;
  Port_32::TPortCommand list[] = {{Port_32::pcRead, 0, 0x70}, {Port_32::pcRead, 0, 0x171}};
  rig.k->PortControl(list, 2);
  EXPECT_EQ(rig.last_request(), (std::pair<bool, win32::DWORD>{false, win32::ERROR_PRIVILEGE_NOT_HELD}));
  EXPECT_FALSE(system.anyone_privileged());
  EXPECT_TRUE(system.unprivileged.empty());
  rig.k.reset();
}

TEST(HostBusy, APortHeldElsewhereIsNeitherWaitedForNorTouchedAnotherWay) {
  FakeSystem system;
  system.parport_holders[0] = "lp0";
  HostDriverRig rig(system);
  ASSERT_TRUE(rig.k->OpenDriver());  // the other devices are still there
  EXPECT_EQ(HostPlatform::describe(rig.host.parallel_routes()[0]).substr(0, 20), "0x378: in use by lp0");
  system.accesses.clear();
  rig.k->GetPortB(0x379);
  rig.k->SetPortB(0x378, 0x41);
  EXPECT_FALSE(trapped_in(rig.host, 0x37A));
  // Privileged as it is, the driver goes neither through ppdev nor around it.
  EXPECT_TRUE(system.accesses.empty()) << system.accesses.front();
  EXPECT_EQ(rig.last_request(), (std::pair<bool, win32::DWORD>{false, win32::ERROR_BUSY}));
  rig.k->GetPortB(0x70);
  EXPECT_EQ(rig.last_request(), (std::pair<bool, win32::DWORD>{true, 0}));
  rig.k.reset();
}

// I/O privilege is granted around a parallel port that goes its own way:
// the process's own IN and OUT there trap and go that way too, rather than
// reach the port under its owner or around the claim.
TEST(HostBusy, NoPrivilegeIsGrantedOnAParallelPortThatGoesItsOwnWay) {
  struct Case {
    const char* name;
    const char* holder;  // the kernel's parport0, held by another; null: ppdev claims it
  };
  const Case cases[] = {{"held by lp0", "lp0"}, {"claimed through ppdev", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    if (c.holder != nullptr) system.parport_holders[0] = c.holder;
    HostDriverRig rig(system);
    ASSERT_TRUE(rig.k->OpenDriver());
    ASSERT_TRUE(trapped_in(rig.host, 0x70));  // the thread takes its privilege
    bool cmos_granted = false;
    for (const FakeSystem::Grant& g : system.ioperm_calls) {
      if (!g.on) continue;
      const std::uint32_t end = std::uint32_t{g.from} + g.count;
      EXPECT_TRUE(end <= 0x378 || g.from > 0x37A) << "granted 0x" << std::hex << g.from << "+" << g.count;
      cmos_granted = cmos_granted || (g.from <= 0x70 && end > 0x71);
    }
    EXPECT_TRUE(cmos_granted);
    rig.k.reset();
  }
}

// One thread's port instructions trap while another opens and closes the
// driver: what the trap reads is never changed under it (ThreadSanitizer
// watches this in the tsan build), and it performs only while the driver
// runs.
TEST(HostTrap, TrapsRacingTheDriversStartAndStopSeeOneOrTheOther) {
  FakeSystem system;
  HostDriverRig rig(system);
  std::atomic<bool> done{false};
  std::atomic<unsigned> performed{0};
  std::thread trapping([&] {
    while (!done.load()) {
      if (trapped_in(rig.host, 0x379)) performed.fetch_add(1);
    }
  });
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(rig.k->OpenDriver());
    rig.k->CloseDriver();
  }
  done.store(true);
  trapping.join();
  EXPECT_FALSE(trapped_in(rig.host, 0x379));
  // Every claim made was released.
  std::size_t opened = 0;
  for (const std::string& a : system.accesses) opened += a == "open parport0" ? 1u : 0u;
  EXPECT_EQ(opened, 200u);
  EXPECT_EQ(system.closed_parports.size(), 200u);
  rig.k.reset();
}

}  // namespace
}  // namespace korlix::host
