#include <gtest/gtest.h>

#include <vector>

#include "machine_options.h"

namespace korlix::cli {
namespace {

ParseResult parse(std::vector<std::string_view> args) { return parse_machine_options(args); }

TEST(MachineOptions, DefaultsAreTheDefaultMachine) {
  const ParseResult r = parse({});
  EXPECT_TRUE(r.error.empty());
  EXPECT_EQ(r.options.config.windows.release.key, "xp");
  EXPECT_EQ(r.options.config.windows.windows_directory, "C:\\WINDOWS");
  EXPECT_TRUE(r.options.config.windows.administrator);
  EXPECT_TRUE(r.options.config.windows.driver_file_present);
  EXPECT_EQ(r.options.config.windows.driver, machine::DriverSetup::absent);
  EXPECT_EQ(r.options.config.lpt_table, (machine::LptTable{0x378, 0x278, 0}));
  EXPECT_FALSE(r.options.trace);
}

TEST(MachineOptions, EveryOptionTakesEffect) {
  const ParseResult r = parse({"--windows", "98", "--windows-dir", "D:\\WIN", "--lpt", "3bc,0x378,0", "--user",
                               "--service", "installed", "--trace", "extra"});
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.options.config.windows.release.key, "98");
  EXPECT_EQ(r.options.config.windows.windows_directory, "D:\\WIN");
  EXPECT_EQ(r.options.config.lpt_table, (machine::LptTable{0x3BC, 0x378, 0}));
  EXPECT_FALSE(r.options.config.windows.administrator);
  EXPECT_EQ(r.options.config.windows.driver, machine::DriverSetup::installed);
  EXPECT_TRUE(r.options.trace);
  EXPECT_EQ(r.rest, (std::vector<std::string>{"extra"}));
}

TEST(MachineOptions, PrinterOptions) {
  const ParseResult offline = parse({"--printer", "offline", "--paper-capacity", "100"});
  ASSERT_TRUE(offline.error.empty()) << offline.error;
  EXPECT_FALSE(offline.options.config.devices.printer.online);
  EXPECT_EQ(offline.options.config.devices.printer.paper_capacity, 100u);
  EXPECT_FALSE(parse({"--printer", "none"}).options.config.devices.printer.attached);
  EXPECT_TRUE(parse({"--printer", "no-paper"}).options.config.devices.printer.paper_out);
  EXPECT_TRUE(parse({"--printer", "error"}).options.config.devices.printer.error);
}

TEST(MachineOptions, CommandOptionsPassThroughWithTheirValues) {
  const std::vector<std::string_view> args = {"--direct", "file.txt", "--paper", "out.txt", "--user"};
  const ParseResult r = parse_machine_options(args, {{"--direct"}, {"--paper"}});
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.rest, (std::vector<std::string>{"--direct", "file.txt", "--paper", "out.txt"}));
  EXPECT_FALSE(r.options.config.windows.administrator);
  EXPECT_FALSE(parse_machine_options(std::vector<std::string_view>{"--paper"}, {{}, {"--paper"}}).error.empty());
}

TEST(MachineOptions, BadInputIsReportedNotThrown) {
  const std::vector<std::vector<std::string_view>> bad = {
      {"--windows"},          {"--windows", "3.11"},   {"--lpt", "378,278"},      {"--lpt", "378,278,0,0"},
      {"--lpt", "12345,0,0"}, {"--lpt", "zz,0,0"},     {"--lpt", ",,"},           {"--service", "paused"},
      {"--windows-dir", ""},  {"--frobnicate"},        {"--service", "running", "--no-driver-file"},
      {"--printer", "jammed"}, {"--paper-capacity", "-3"}, {"--paper-capacity", "many"},
      {"--platform", "amiga"}, {"--platform"}, {"--ports", "0x300"}};
  for (const auto& args : bad) {
    SCOPED_TRACE(std::string(args[0]));
    EXPECT_FALSE(parse(args).error.empty());
  }
}

#if KORLIX_HAS_HOST_PLATFORM
TEST(MachineOptions, HostPlatformTakesItsPortsAndRefusesTheEmulatedDevices) {
  const ParseResult ok = parse({"--platform", "host", "--ports", "0x300-0x31F,0x80", "--user"});
  ASSERT_TRUE(ok.error.empty()) << ok.error;
  EXPECT_EQ(ok.options.platform, "host");
  EXPECT_EQ(ok.options.host_ports, "0x300-0x31F,0x80");
  EXPECT_FALSE(ok.options.config.windows.administrator);
  const std::vector<std::vector<std::string_view>> bad = {
      {"--platform", "host", "--ports", "0x300-"},
      {"--platform", "host", "--ports", ""},
      {"--platform", "host", "--lpt", "378,0,0"},
      {"--platform", "host", "--printer", "offline"},
      {"--paper-capacity", "5", "--platform", "host"}};
  for (const auto& args : bad) {
    SCOPED_TRACE(std::string(args.back()));
    EXPECT_FALSE(parse(args).error.empty());
  }
}
#endif

}  // namespace
}  // namespace korlix::cli
