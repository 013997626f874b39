// What Linux's own files say about the parallel ports, read under a fake
// root: the parport layer, the PnP layer and the PCI bus as sysfs lists
// them, and who holds a port.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <korlix/host/kernel_files.h>

namespace korlix::host {
namespace {

namespace fs = std::filesystem;

// A root of its own for each test, gone at its end.
class FakeRoot : public ::testing::Test {
 protected:
  FakeRoot()
      : root_(fs::temp_directory_path() /
              ("korlix-kernel-files-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(root_);
  }
  ~FakeRoot() override { fs::remove_all(root_); }
  void put(const std::string& path, const std::string& text) {
    const fs::path file = root_ / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // A PCI function's files as sysfs shows them.
  void pci_function(const std::string& address, const std::string& kind, const std::string& resources) {
    const std::string dir = "sys/bus/pci/devices/" + address + "/";
    put(dir + "class", kind + "\n");
    put(dir + "vendor", "0x1c00\n");
    put(dir + "device", "0x3050\n");
    put(dir + "resource", resources);
  }
  KernelFiles files() const { return KernelFiles(root_); }

  fs::path root_;
};

constexpr const char* kCardResources =
    "0x000000000000e000 0x000000000000e007 0x0000000000040101\n"
    "0x000000000000e010 0x000000000000e013 0x0000000000040101\n"
    "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";

TEST_F(FakeRoot, TheParportLayerGivesEachPortItsNumberAndBase) {
  put("proc/sys/dev/parport/parport1/base-addr", "888\t1912\n");
  put("proc/sys/dev/parport/parport0/base-addr", "53264\t53248\n");
  put("proc/sys/dev/parport/parport0/devices/active", "none\n");
  put("proc/sys/dev/parport/default/timeslice", "200\n");
  EXPECT_EQ(files().kernel_parallel_ports(),
            (std::vector<System::KernelParport>{{0, 0xD010}, {1, 0x378}}));
  EXPECT_EQ(files().parport_holder(0), "");
  EXPECT_TRUE(files().parport_known(1));
  EXPECT_FALSE(files().parport_known(2));
  EXPECT_EQ(files().parport_device(1), root_ / "dev/parport1");
}

TEST_F(FakeRoot, LpHoldingAPortIsNamed) {
  put("proc/sys/dev/parport/parport0/base-addr", "888\t1912\n");
  put("proc/sys/dev/parport/parport0/devices/active", "lp0\n");
  EXPECT_EQ(files().parport_holder(0), "lp0");
}

// Without the parport driver only sysfs knows a card: its class 0x0701
// functions, in bus order, with their first two I/O ranges.
TEST_F(FakeRoot, SysfsAloneListsThePciParallelCards) {
  pci_function("0000:05:00.0", "0x070102", kCardResources);
  pci_function("0000:02:00.1", "0x070100",
               "0x000000000000d010 0x000000000000d017 0x0000000000040101\n");
  pci_function("0000:00:1f.2", "0x010601", kCardResources);  // an AHCI controller
  pci_function("0000:03:00.0", "0x070100",                   // its registers in memory: no port
               "0x00000000fe000000 0x00000000fe000fff 0x0000000000040200\n");
  EXPECT_EQ(files().pci_parallel_ports(),
            (std::vector<System::PciParport>{{0xD010, 0, 2, 0, 1, 0x1C00, 0x3050},
                                             {0xE000, 0xE010, 5, 0, 0, 0x1C00, 0x3050}}));
  EXPECT_TRUE(files().kernel_parallel_ports().empty());
}

TEST_F(FakeRoot, ThePnpLayerGivesTheFirmwaresPortsInItsOrder) {
  put("sys/bus/pnp/devices/00:06/id", "PNP0401\n");
  put("sys/bus/pnp/devices/00:06/resources", "state = active\nio 0x278-0x27a\nio 0x678-0x67a\nirq 5\n");
  put("sys/bus/pnp/devices/00:05/id", "PNP0400\n");
  put("sys/bus/pnp/devices/00:05/resources", "state = active\nio 0x378-0x37a\nirq 7\n");
  put("sys/bus/pnp/devices/00:01/id", "PNP0501\n");  // a serial port
  put("sys/bus/pnp/devices/00:01/resources", "state = active\nio 0x3f8-0x3ff\n");
  EXPECT_EQ(files().firmware_parallel_ports(),
            (std::vector<System::FirmwareParport>{{0x378, 0}, {0x278, 0x678}}));
}

TEST_F(FakeRoot, NothingUnderTheRootFindsNothing) {
  EXPECT_TRUE(files().kernel_parallel_ports().empty());
  EXPECT_TRUE(files().firmware_parallel_ports().empty());
  EXPECT_TRUE(files().pci_parallel_ports().empty());
  EXPECT_EQ(files().parport_holder(0), "");
}

}  // namespace
}  // namespace korlix::host
