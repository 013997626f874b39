/*
 * Drives parse_command_line and checks the CommandLine it returns: the machine configuration under
 * machine.config, the command's own fields, and the error string. A refusal is reported through
 * error, which is checked for being empty or for its exact text. The second argument changes the
 * result: `hdd --no-plain` is refused with true but accepted with false. The tests cover the
 * defaults, each option's effect, machine options mixed with command options, refusals and their
 * wording, port number formats, later options overriding earlier ones, and the host platform's own
 * options.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"

namespace korlix::cli {
namespace {

// The machine options on a command that also takes words of its own.
CommandLine parse(std::vector<std::string_view> args) {
  // Puts the "port" command first, so the machine options can be tried on their own. Any word that
  // is not an option lands in words, as "extra" does below.
  args.insert(args.begin(), "port");
  return parse_command_line(args, false);
}

TEST(MachineOptions, DefaultsAreTheDefaultMachine) {
  // With no options at all, every field keeps its default.
  const CommandLine r = parse({});
  EXPECT_TRUE(r.error.empty());
  EXPECT_EQ(r.machine.config.windows.release.key, "xp");
  EXPECT_EQ(r.machine.config.windows.windows_directory, "C:\\WINDOWS");
  EXPECT_TRUE(r.machine.config.windows.administrator);
  EXPECT_TRUE(r.machine.config.windows.driver_file_present);
  EXPECT_EQ(r.machine.config.windows.driver, machine::DriverSetup::absent);
  EXPECT_EQ(r.machine.config.lpt_table, (machine::LptTable{0x378, 0x278, 0}));
  EXPECT_FALSE(r.machine.trace);
}

TEST(MachineOptions, EveryOptionTakesEffect) {
  // The --lpt list mixes a trailing-h hex entry ("3bch"), a 0x entry and a plain 0, so both hex
  // spellings are accepted inside one list.
  const CommandLine r = parse({"--windows", "98", "--windows-dir", "D:\\WIN", "--lpt", "3bch,0x378,0", "--user",
                               "--service", "installed", "--trace", "extra"});
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.machine.config.windows.release.key, "98");
  EXPECT_EQ(r.machine.config.windows.windows_directory, "D:\\WIN");
  // "3bch" reads as 0x3BC and keeps its place in the table, first.
  EXPECT_EQ(r.machine.config.lpt_table, (machine::LptTable{0x3BC, 0x378, 0}));
  EXPECT_FALSE(r.machine.config.windows.administrator);
  EXPECT_EQ(r.machine.config.windows.driver, machine::DriverSetup::installed);
  EXPECT_TRUE(r.machine.trace);
  EXPECT_EQ(r.words, (std::vector<std::string>{"extra"}));
}

TEST(MachineOptions, PrinterOptions) {
  const CommandLine offline = parse({"--printer", "offline", "--paper-capacity", "100"});
  ASSERT_TRUE(offline.error.empty()) << offline.error;
  EXPECT_FALSE(offline.machine.config.devices.printer.online);
  EXPECT_EQ(offline.machine.config.devices.printer.paper_capacity, 100u);
  // Each --printer value sets its own flag: none clears attached, no-paper sets paper_out and
  // error sets error.
  EXPECT_FALSE(parse({"--printer", "none"}).machine.config.devices.printer.attached);
  EXPECT_TRUE(parse({"--printer", "no-paper"}).machine.config.devices.printer.paper_out);
  EXPECT_TRUE(parse({"--printer", "error"}).machine.config.devices.printer.error);
}

TEST(MachineOptions, CommandOptionsMixWithTheMachineOptions) {
  // The print command's own options (--direct, --paper and --port) sit between its word and the
  // machine option --user, and each one still reaches its field.
  const std::vector<std::string_view> args = {"print", "--direct", "file.txt", "--paper", "out.txt", "--user",
                                              "--port", "2"};
  const CommandLine r = parse_command_line(args, false);
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.command, Command::print);
  EXPECT_TRUE(r.direct);
  EXPECT_EQ(r.paper, "out.txt");
  EXPECT_EQ(r.print_port, 2u);
  EXPECT_EQ(r.words, (std::vector<std::string>{"file.txt"}));
  EXPECT_FALSE(r.machine.config.windows.administrator);
  // args keeps every word after the command name, options included, in the order given.
  EXPECT_EQ(r.args, (std::vector<std::string>(args.begin() + 1, args.end())));
}

// Every line korlix must refuse, with the command it was for where there is
// one: a missing value, an unknown option or command, an option of another
// command, a bad value of a command's own option.
TEST(MachineOptions, CommandLinesThatAreRefused) {
  // The cases include a missing value ("--paper" at the end), an option taken by another command
  // ("port --raw", "hdd --direct"), a stray extra word after "info", and an unknown command.
  const std::vector<std::vector<std::string_view>> bad = {
      {"print", "--paper"},        {"print", "f", "--paper", ""}, {"print", "f", "--port", "4"},
      {"print", "f", "--port", "0"}, {"print", "f", "--port"},     {"lpt", "--lpt"},
      {"info", "extra"},           {"info", "--frobnicate"},      {"info", "-x"},
      {"info", "--paper", "x"},    {"frobnicate"},                {"port", "--raw"},
      {"hdd", "--direct"},         {"info", "port"},              {"--frobnicate"}};
  for (const auto& args : bad) {
    SCOPED_TRACE(std::string(args.back()));
    const CommandLine r = parse_command_line(args, false);
    EXPECT_FALSE(r.error.empty());
  }
  // The same line is accepted when the second argument is false, as the LaterOptionsWin test below
  // shows.
  EXPECT_FALSE(parse_command_line(std::vector<std::string_view>{"hdd", "--no-plain"}, true).error.empty());
}

// A bad value of a command's own option is told in words that start with the
// option's name, whichever value of a repeated option is the bad one.
TEST(MachineOptions, CommandOptionRefusalsNameTheOption) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view error;
  };
  // The repeated --port and --paper cases fail whichever position holds the bad value. Every value
  // is checked, not only the last one.
  const Case cases[] = {
      {{"print", "f", "--paper", ""}, "--paper needs a file name"},
      {{"print", "f", "--paper", "", "--paper", "out.txt"}, "--paper needs a file name"},
      {{"print", "f", "--vcd", ""}, "--vcd needs a file name"},
      {{"print", "f", "--vcd", "-"}, "--vcd writes a file, not standard output"},
      {{"lpt", "--vcd", "-"}, "--vcd writes a file, not standard output"},
      {{"print", "f", "--port", "4"}, "--port wants 1, 2 or 3"},
      {{"print", "f", "--port", "0"}, "--port wants 1, 2 or 3"},
      {{"print", "f", "--port", ""}, "--port wants 1, 2 or 3"},
      {{"print", "f", "--port", "2", "--port", "0"}, "--port wants 1, 2 or 3"},
      {{"print", "f", "--port", "0", "--port", "2"}, "--port wants 1, 2 or 3"},
      {{"print", "f", "--port"}, "option --port needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.error));
    EXPECT_EQ(parse_command_line(c.args, false).error, c.error);
  }
}

// The printer port is a number as a person types it: decimal, or hex.
TEST(MachineOptions, PrinterPortTakesDecimalOrHex) {
  // "0x2" and "3h" are the two hex spellings, and a plain single digit reads as decimal.
  const std::pair<std::string_view, std::uint32_t> cases[] = {{"1", 1}, {"3", 3}, {"0x2", 2}, {"3h", 3}};
  for (const auto& [text, port] : cases) {
    SCOPED_TRACE(std::string(text));
    const CommandLine line = parse_command_line(std::vector<std::string_view>{"print", "f", "--port", text}, false);
    ASSERT_TRUE(line.error.empty()) << line.error;
    EXPECT_EQ(line.print_port, port);
  }
}

// The last of two options that contradict each other wins, as a person
// expects of a command line.
TEST(MachineOptions, LaterOptionsWin) {
  // --admin after --user leaves the user an administrator, and "online" after "offline" leaves the
  // printer online.
  const CommandLine admin = parse({"--user", "--admin", "--printer", "offline", "--printer", "online"});
  ASSERT_TRUE(admin.error.empty()) << admin.error;
  EXPECT_TRUE(admin.machine.config.windows.administrator);
  EXPECT_TRUE(admin.machine.config.devices.printer.online);
  const CommandLine hdd = parse_command_line(std::vector<std::string_view>{"hdd", "--no-plain", "--plain", "1"}, false);
  ASSERT_TRUE(hdd.error.empty()) << hdd.error;
  EXPECT_TRUE(hdd.plain);
  // With the order reversed, --no-plain comes last, and plain ends false.
  EXPECT_FALSE(parse_command_line(std::vector<std::string_view>{"hdd", "--plain", "--no-plain"}, false).plain);
}

TEST(MachineOptions, ThePrintersStateLeavesItsPaperAlone) {
  // A state given by --printer, before or after --paper-capacity, leaves the capacity of 10 in
  // place.
  for (const auto& args : {std::vector<std::string_view>{"--paper-capacity", "10", "--printer", "online"},
                           std::vector<std::string_view>{"--printer", "offline", "--paper-capacity", "10"}}) {
    SCOPED_TRACE(std::string(args[0]));
    const CommandLine line = parse(args);
    ASSERT_TRUE(line.error.empty()) << line.error;
    EXPECT_EQ(line.machine.config.devices.printer.paper_capacity, std::optional<std::size_t>{10});
  }
  // "error" after "none" sets attached back to true, so a later state replaces an earlier one's
  // detachment.
  const CommandLine none = parse({"--printer", "none", "--printer", "error"});
  EXPECT_TRUE(none.machine.config.devices.printer.attached);
  EXPECT_TRUE(none.machine.config.devices.printer.error);
  EXPECT_TRUE(parse({}).machine.config.devices.keyboard_controller);
  // The keyboard controller is present by default, and --no-keyboard removes it.
  EXPECT_FALSE(parse({"--no-keyboard"}).machine.config.devices.keyboard_controller);
}

TEST(MachineOptions, BadInputIsReportedNotThrown) {
  // The cases cover lpt lists with the wrong number of entries or with entries that cannot be
  // read, unknown values, an empty directory, a negative or non-numeric capacity, --ports without
  // the host platform, and --service running together with --no-driver-file.
  const std::vector<std::vector<std::string_view>> bad = {
      {"--windows"},          {"--windows", "3.11"},   {"--lpt", "378,278"},      {"--lpt", "378,278,0,0"},
      {"--lpt", "12345,0,0"}, {"--lpt", "zz,0,0"},     {"--lpt", ",,"},           {"--service", "paused"},
      {"--windows-dir", ""},  {"--frobnicate"},        {"--service", "running", "--no-driver-file"},
      {"--printer", "jammed"}, {"--paper-capacity", "-3"}, {"--paper-capacity", "many"},
      {"--platform", "amiga"}, {"--platform"}, {"--ports", "0x300"}};
  for (const auto& args : bad) {
    // Several cases share their first word, so a trace label can repeat. The case that failed is
    // told apart by the expectation itself.
    SCOPED_TRACE(std::string(args[0]));
    EXPECT_FALSE(parse(args).error.empty());
  }
}

#if KORLIX_HAS_HOST_PLATFORM
TEST(MachineOptions, HostPlatformTakesItsPortsAndRefusesTheEmulatedDevices) {
  // The host platform takes --ports as it is written, a list of ranges and single ports, and still
  // accepts the Windows options.
  const CommandLine ok = parse({"--platform", "host", "--ports", "0x300-0x31F,0x80", "--user"});
  ASSERT_TRUE(ok.error.empty()) << ok.error;
  EXPECT_EQ(ok.machine.platform, "host");
  EXPECT_EQ(ok.machine.host_ports, "0x300-0x31F,0x80");
  EXPECT_FALSE(ok.machine.config.windows.administrator);
  // The emulated-device options are refused on the host platform whichever comes first, as the
  // last case puts --paper-capacity before --platform.
  const std::vector<std::vector<std::string_view>> bad = {
      {"--platform", "host", "--ports", "0x300-"},
      {"--platform", "host", "--ports", ""},
      {"--platform", "host", "--lpt", "0x378,0,0"},
      {"--platform", "host", "--printer", "offline"},
      {"--platform", "host", "--no-keyboard"},
      {"--paper-capacity", "5", "--platform", "host"}};
  for (const auto& args : bad) {
    SCOPED_TRACE(std::string(args.back()));
    EXPECT_FALSE(parse(args).error.empty());
  }
}
#endif

}  // namespace
}  // namespace korlix::cli
