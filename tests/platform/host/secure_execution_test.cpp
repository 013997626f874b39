// A program that runs with more privilege than its user (a file capability,
// setuid): whoever runs it cannot widen what it touches; only the
// administrator's file can.
#include <korlix/host/host_platform.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <Port_32.h>
#include <korlix/platform/backend.h>

#include "fake_system.h"

namespace korlix::host {
namespace {

using testing::FakeSystem;

// Fills caller_ports with what the person running the program asks for, and ports with what the
// program itself names, so each test can set either source on its own.
HostConfig config_for(FakeSystem& system, std::string caller_ports = {}, std::string program_ports = {}) {
  HostConfig c;
  c.system = &system;
  c.caller_ports = std::move(caller_ports);
  c.ports = std::move(program_ports);
  c.real_time = false;
  return c;
}

// The defaults of a machine whose BIOS lists LPT1 at 0x378.
FakeSystem& machine(FakeSystem& system, bool secure) {
  // Only the first BIOS entry is set; the other two are 0, so 0x378-0x37A is the single parallel
  // port the defaults hold.
  system.set_lpt_table(0x378, 0, 0);
  system.secure = secure;
  return system;
}

// In secure mode a caller's ports are taken only when every one already lies inside the allowed
// set, which here is just 0x378-0x37A. A refusal throws invalid_argument from the constructor, and
// its message points to /etc/korlix/ports as the place where such ports belong.
TEST(SecureExecution, CallerPortsWidenOnlyOutsideIt) {
  struct Case {
    const char* what;
    bool secure;
    const char* asked;
    bool refused;
  } const cases[] = {
      {"root, or an ordinary program: the caller's ports are added", false, "0x3F8-0x3FF", false},
      {"root may open every port", false, "all", false},
      {"secure: ports beyond the parallel ports", true, "0x3F8-0x3FF", true},
      {"secure: every port", true, "all", true},
      {"secure: CMOS is the administrator's to list", true, "0x70-0x71", true},
      {"secure: the 8042 is the administrator's to list", true, "0x60,0x64", true},
      {"secure: a parallel port and one beyond", true, "0x378,0x80", true},
      {"secure: the parallel port found", true, "0x378-0x37A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem system;
    machine(system, c.secure);
    if (c.refused) {
      // Construction must throw; reaching ADD_FAILURE means the ports were taken, and the message
      // shows the set that came out.
      try {
        HostPlatform host(config_for(system, c.asked));
        ADD_FAILURE() << "taken: " << host.allowed_ports().describe();
      } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("/etc/korlix/ports"), std::string::npos) << e.what();
      }
      continue;
    }
    HostPlatform host(config_for(system, c.asked));
    EXPECT_EQ(host.secure_execution(), c.secure);
    PortRanges asked;
    ASSERT_FALSE(asked.add(c.asked));
    // Each asked span must be allowed whole, and all() must match too, so asking for all outside
    // secure mode really opens every port.
    for (const PortSpan& span : asked.spans()) EXPECT_TRUE(host.allowed_ports().allows(span.first, span.count()));
    EXPECT_EQ(host.allowed_ports().all(), asked.all());
  }
}

// What the program itself asks for was the author's choice, and whoever
// gave it the capability knew it: taken in secure-execution mode as well.
TEST(SecureExecution, TheProgramsOwnPortsAreTaken) {
  FakeSystem system;
  machine(system, true);
  // No caller ports, only the program's own 0x300-0x31F, with secure set: the whole 0x20-port
  // block must still be open.
  HostPlatform host(config_for(system, {}, "0x300-0x31F"));
  EXPECT_TRUE(host.allowed_ports().allows(0x300, 0x20));
}

// The administrator's file reaches HostPlatform as a TrustedFile: text set means it was read, and
// refused holds why it was not. administrator_ports() describes the outcome, and starts_with is
// used because a refused file's description goes on after its prefix.
TEST(SecureExecution, TheAdministratorsFileAddsItsPortsAndARefusedFileNone) {
  struct Case {
    const char* what;
    TrustedFile file;
    bool allows_0x3f8;
    const char* described;
  } const cases[] = {
      {"absent", {}, false, "none (no /etc/korlix/ports)"},
      {"ranges, comments and new lines", {"# the serial port\n0x3F8-0x3FF\n\n0xD010 # a card\n", ""}, true,
       "0x3F8-0x3FF, 0xD010 (/etc/korlix/ports)"},
      {"comments alone", {"# nothing yet\n", ""}, false, "none (/etc/korlix/ports)"},
      {"not understood: nothing of it", {"0x3F8-0x3FF\n100\n", ""}, false, "refused"},
      {"writable by others", {std::nullopt, "/etc/korlix/ports: it is writable by others than root"}, false,
       "refused (/etc/korlix/ports: it is writable by others than root): only the parallel ports"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem system;
    machine(system, true);
    system.administrator_file = c.file;
    HostPlatform host(config_for(system));
    EXPECT_EQ(host.allowed_ports().allows(0x3F8, 8), c.allows_0x3f8);
    EXPECT_TRUE(host.allowed_ports().allows(0x378, 3)) << "the parallel port stays";
    EXPECT_FALSE(host.allowed_ports().allows(0x70, 1)) << "CMOS only where the administrator lists it";
    EXPECT_TRUE(host.administrator_ports().starts_with(c.described)) << host.administrator_ports();
    // When the file was refused, a caller naming one of its ports is refused as well, and the
    // error repeats the file's own refusal reason.
    if (!c.file.refused.empty()) {
      // A caller who asks for the file's ports hears why they are not there.
      FakeSystem again;
      machine(again, true);
      again.administrator_file = c.file;
      try {
        HostPlatform refused(config_for(again, "0x3F8"));
        ADD_FAILURE() << "taken";
      } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(c.file.refused), std::string::npos) << e.what();
      }
    }
    // Once the file allows 0x3F8, a caller naming that port asks for nothing beyond the allowed
    // set, so construction succeeds.
    if (c.allows_0x3f8) {
      // What the administrator allows, a caller may name.
      FakeSystem again;
      machine(again, true);
      again.administrator_file = c.file;
      EXPECT_NO_THROW(HostPlatform(config_for(again, "0x3F8")));
    }
  }
}

// iopl would open every port to the process's own instructions (korlix's
// --direct runs whatever its user names): in secure-execution mode the
// privilege is ioperm alone, and the ports only iopl reaches are left out.
TEST(SecureExecution, NeverTakesIoplSoPortsAbove0x3FFAreLeftOut) {
  // In secure mode ports above 0x3FF, which ioperm cannot reach, are dropped from the set, and
  // left_out() describes what was dropped. For example, the administrator's all loses
  // 0x400-0xFFFF, and a kernel card at 0xD010 loses 0xD010-0xD012.
  struct Case {
    const char* what;
    const char* listed;
    std::vector<System::KernelParport> kernel_ports;
    const char* left_out;
    std::uint16_t reachable;  // a port the direct path may then read
  } const cases[] = {
      {"the administrator lists a port above 0x3FF", "0x3F8,0xCF8-0xCFF", {}, "0xCF8-0xCFF", 0x3F8},
      {"the administrator allows all", "all", {}, "0x400-0xFFFF", 0x70},
      {"the kernel's parallel card above 0x3FF", "", {{0, 0x378}, {1, 0xD010}}, "0xD010-0xD012", 0x379},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem system;
    // With every kernel port's device also failing to open with EACCES, the only source left for
    // the ports is kernel_ports itself.
    system.physical_error = EACCES;  // the LPT table from the kernel's ports
    system.kernel_ports = c.kernel_ports;
    for (const auto& p : c.kernel_ports) system.parport_open_errors[p.number] = EACCES;
    system.secure = true;
    if (*c.listed != '\0') system.administrator_file = TrustedFile{c.listed, ""};
    HostPlatform host(config_for(system));
    platform::ScopedBackend use(host);
    EXPECT_EQ(host.left_out(), c.left_out);
    EXPECT_FALSE(host.allowed_ports().all());
    // Every span that survives must end at or below 0x3FF, whatever the administrator or the
    // kernel listed.
    for (const PortSpan& span : host.allowed_ports().spans()) EXPECT_LE(span.last, 0x3FF);
    {
      // The read is there so the platform has to obtain port access through the fake system; its
      // value is thrown away, and only the iopl and ioperm calls it caused are checked.
      auto k = std::make_unique<Port_32::TKorlix>(nullptr);
      ASSERT_TRUE(k->OpenDriver());
      k->SetHardAccess(false);
      (void)k->GetPortB(c.reachable);
    }
    EXPECT_EQ(system.iopl_calls, 0);
    // from + count is one past the last port granted, so 0x400 is the highest end allowed: a grant
    // of 8 ports at 0x3F8 ends exactly there.
    for (const auto& grant : system.ioperm_calls) EXPECT_LE(grant.from + grant.count, 0x400u);
  }
  // The same ports asked for on the command line are refused, saying why.
  FakeSystem system;
  machine(system, true);
  // The file lists 0xCF8-0xCFF, so a caller's 0xCFC is refused only because it lies above 0x3FF,
  // and the message has to say so.
  system.administrator_file = TrustedFile{"0xCF8-0xCFF", ""};
  try {
    HostPlatform refused(config_for(system, "0xCFC"));
    ADD_FAILURE() << "taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("above 0x3FF are not taken"), std::string::npos) << e.what();
  }
}

TEST(SecureExecution, OutsideItTheAdministratorsFileIsNotRead) {
  FakeSystem system;
  // Not secure, yet the file holds a readable 0x3F8-0x3FF: its ports must stay closed, and
  // administrator_ports() stays empty instead of describing the file.
  machine(system, false);
  system.administrator_file = TrustedFile{"0x3F8-0x3FF", ""};
  HostPlatform host(config_for(system));
  EXPECT_FALSE(host.allowed_ports().allows(0x3F8, 8));
  EXPECT_TRUE(host.administrator_ports().empty());
}

// The real reader, on files of a temporary directory (made private to the
// test, as /etc/korlix is to root).
class TrustedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place and creates the directory with mode 0700, so only its
    // owner may write there.
    char pattern[] = "/tmp/korlix-trusted-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/ports";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& text, mode_t mode) {
    // The mode is set after writing so the umask cannot change the permissions that the reader
    // then checks.
    std::ofstream(path_) << text;
    ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
  }
  // The directory's owner is the test's effective user, so several tests below skip or take a
  // different branch when that user is not root.
  static bool root() { return ::geteuid() == 0; }

  std::string dir_;
  std::string path_;
};

TEST_F(TrustedFileTest, AbsentIsNeitherTextNorRefusal) {
  if (!root()) GTEST_SKIP() << "the test's directory is root's only when the test runs as root";
  // A missing file gives no text and an empty refusal; HostPlatform reports that case as no
  // /etc/korlix/ports.
  const TrustedFile file = read_trusted_file(path_.c_str());
  EXPECT_FALSE(file.text);
  EXPECT_TRUE(file.refused.empty());
}

// Run as another user, the file is refused at the directory check. Run as root, each case loosens
// one permission and expects the refusal to name that permission.
TEST_F(TrustedFileTest, TakenOnlyWhenRootAloneCouldHaveWrittenIt) {
  write("0x3F8-0x3FF\n", 0644);
  const TrustedFile file = read_trusted_file(path_.c_str());
  if (!root()) {
    // Made by this user: not root's word.
    EXPECT_FALSE(file.text);
    EXPECT_NE(file.refused.find("its directory " + dir_ + " is not owned by root"), std::string::npos) << file.refused;
    return;
  }
  ASSERT_TRUE(file.text) << file.refused;
  EXPECT_EQ(*file.text, "0x3F8-0x3FF\n");
  struct Case {
    const char* what;
    mode_t file_mode;
    mode_t dir_mode;
    const char* refused;
  } const cases[] = {
      {"group-writable", 0664, 0700, "it is writable by others"},
      {"world-writable", 0646, 0700, "it is writable by others"},
      {"in a directory others may write", 0644, 0777, "its directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chmod(path_.c_str(), c.file_mode), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), c.dir_mode), 0);
    const TrustedFile refused = read_trusted_file(path_.c_str());
    EXPECT_FALSE(refused.text);
    EXPECT_NE(refused.refused.find(c.refused), std::string::npos) << refused.refused;
  }
  // Both modes go back to values already accepted, so that in the last check ownership alone can
  // cause the refusal.
  ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  // Owned by another user.
  ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
  EXPECT_NE(read_trusted_file(path_.c_str()).refused.find("not owned by root"), std::string::npos);
}

// A symbolic link is refused even though its target is an ordinary file in the same root-owned
// directory; a directory only has to give some refusal.
TEST_F(TrustedFileTest, NeitherALinkNorADirectoryNorAHugeFile) {
  if (!root()) GTEST_SKIP() << "the test's directory is root's only when the test runs as root";
  const std::string target = dir_ + "/target";
  std::ofstream(target) << "all\n";
  ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
  EXPECT_FALSE(read_trusted_file(path_.c_str()).text);
  EXPECT_NE(read_trusted_file(path_.c_str()).refused.find("symbolic link"), std::string::npos);
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  ASSERT_EQ(::mkdir(path_.c_str(), 0755), 0);
  EXPECT_FALSE(read_trusted_file(path_.c_str()).text);
  EXPECT_FALSE(read_trusted_file(path_.c_str()).refused.empty());
  ASSERT_EQ(::rmdir(path_.c_str()), 0);
  // 66560 bytes of # would parse as one comment, so the refusal can only come from the file's
  // size.
  write(std::string(65 * 1024, '#'), 0644);
  EXPECT_FALSE(read_trusted_file(path_.c_str()).text);
  EXPECT_FALSE(read_trusted_file(path_.c_str()).refused.empty());
}

}  // namespace
}  // namespace korlix::host
