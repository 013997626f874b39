// The parallel ports the driver found, as a program lists them: where each
// is, where it was found, and the LPT number the driver's table gives it.

#include <string>
#include <vector>

#include <korlix/ports_found.h>

#include "link_test_support.h"

namespace korlix::testing {
namespace {

struct ListCase {
  const char* name;
  machine::LptTable bios;
  bool card;  // a PCI card at 0xD010, its ECP registers at 0xD000
  bool ecp;   // the board's ports have ECP registers at base+0x400
  std::vector<std::string> lines;  // base extended LPT, where
};

std::string line_of(const FoundPort& port) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X %04X LPT%u, ", unsigned{port.base}, unsigned{port.extended},
                unsigned{port.lpt_number});
  return text + describe_origin(port);
}

const ListCase kCases[] = {
    {"default", {0x378, 0x278, 0}, false, false,
     {"0378 0000 LPT1, the BIOS's LPT table", "0278 0000 LPT2, the BIOS's LPT table"}},
    {"todays_pc", {0, 0, 0}, true, false, {"D010 D000 LPT1, PCI 0000:00:05.0, 1c00:3050"}},
    {"a_card_beside_the_board", {0x378, 0, 0}, true, true,
     {"0378 0778 LPT1, the BIOS's LPT table", "D010 D000 LPT2, PCI 0000:00:05.0, 1c00:3050"}},
    {"a_full_table_leaves_the_card_out_of_it", {0x3BC, 0x378, 0x278}, true, false,
     {"03BC 0000 LPT1, the BIOS's LPT table", "0378 0000 LPT2, the BIOS's LPT table",
      "0278 0000 LPT3, the BIOS's LPT table", "D010 D000 LPT0, PCI 0000:00:05.0, 1c00:3050"}},
    {"nothing", {0, 0, 0}, false, false, {}},
};

TEST(FoundParallelPorts, NamesEachPortWithItsOriginAndLptNumber) {
  for (const ListCase& c : kCases) {
    SCOPED_TRACE(c.name);
    emulated::MachineConfig config = emulated::default_machine();
    config.lpt_table = c.bios;
    config.devices.parallel_ecp = c.ecp;
    if (c.card) config.devices.pci_parallel = machine::PciParallelCardConfig{};
    TestMachine m(config);
    auto k = make_korlix();
    ASSERT_TRUE(k->OpenDriver());
    const auto ports = found_parallel_ports(*k);
    ASSERT_TRUE(ports.has_value()) << m.windows().GetLastError();
    std::vector<std::string> lines;
    for (const FoundPort& port : *ports) lines.push_back(line_of(port));
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(FoundParallelPorts, AClosedLinkListsNothing) {
  TestMachine m;
  auto k = make_korlix();
  EXPECT_FALSE(found_parallel_ports(*k).has_value());
  EXPECT_EQ(m.windows().GetLastError(), win32::ERROR_NOT_READY);
}

TEST(FoundParallelPorts, AFailedRequestListsNothing) {
  TestMachine m;
  auto k = make_korlix();
  ASSERT_TRUE(k->OpenDriver());
  m.faults().fail_next("DeviceIoControl", win32::ERROR_GEN_FAILURE);
  EXPECT_FALSE(found_parallel_ports(*k).has_value());
  EXPECT_EQ(m.faults().injected(), 1u);
  EXPECT_EQ(m.windows().GetLastError(), win32::ERROR_GEN_FAILURE);
}

}  // namespace
}  // namespace korlix::testing
