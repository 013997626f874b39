// A parallel port as the kernel's PnP layer shows what the firmware said of
// it: /sys/bus/pnp/devices/*/id and resources, readable by anyone.
#include <korlix/host/system.h>

#include <gtest/gtest.h>

#include <optional>

namespace korlix::host {
namespace {

TEST(PnpParallelPort, ReadsTheBaseAndTheExtendedRangeOfAParallelPortOnly) {
  using Port = System::FirmwareParport;
  struct Case {
    const char* name;
    const char* ids;
    const char* resources;
    std::optional<Port> port;
  } const cases[] = {
      {"QEMU's standard port", "PNP0400\n", "state = active\nio 0x378-0x37f\nirq 7\n", Port{0x378, 0}},
      {"an ECP port: its second range", "PNP0401\n", "state = active\nio 0x278-0x27f\nio 0x678-0x67f\nirq 5\ndma 3\n",
       Port{0x278, 0x678}},
      {"a compatible id on a later line", "INT0800\nPNP0400\n", "io 0x3bc-0x3be\n", Port{0x3BC, 0}},
      {"a serial port", "PNP0501\n", "state = active\nio 0x3f8-0x3ff\nirq 4\n", std::nullopt},
      {"a parallel port with its range disabled", "PNP0400\n", "state = disabled\nio disabled\n", std::nullopt},
      {"a range the kernel marks disabled", "PNP0400\n", "io 0x378-0x37f disabled\n", std::nullopt},
      {"nothing readable", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pnp_parallel_port(c.ids, c.resources), c.port);
  }
}

}  // namespace
}  // namespace korlix::host
