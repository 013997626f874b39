#include "command_line.h"

#include <CLI/CLI.hpp>

#include <map>

#include "machine_options.h"
#include "port_operations.h"

namespace korlix::cli {
namespace {

struct Subcommand {
  const char* name;
  Command command;
  const char* description;
};

constexpr Subcommand kSubcommands[] = {
    {"info", Command::info, "open and close the driver link and tell what happened"},
    {"port", Command::port, "read and write I/O ports"},
    {"fifo", Command::fifo, "move a run of bytes or words through one port"},
    {"print", Command::print, "print a file on the emulated printer"},
    {"lpt", Command::lpt, "show a parallel port's pins and printer signals"},
    {"hdd", Command::hdd, "identify an IDE disk"},
    {"scancode", Command::scancode, "put keyboard scan codes into the keyboard controller"},
    {"palette", Command::palette, "load a component package into a design host"},
    {"driver", Command::driver, "let a group use the driver"},
    {"help", Command::help, "the help"},
    {"version", Command::version, "the program's version"},
};

// The machine options are read after parsing, in the order they were given,
// so that a later one overrides an earlier one as a person expects.
void add_machine_options(CLI::App& app) {
  for_each_machine_option([&](std::string_view name, bool takes_value) {
    if (takes_value) {
      app.add_option(std::string(name))->type_size(1)->expected(1);
    } else {
      app.add_flag(std::string(name));
    }
  });
}

// The rules of the command's own options: each returns what is wrong with a
// value, as words that go on from the option's name ("--paper needs a file
// name"), or nothing.
std::string needs_file_name(const std::string& value) { return value.empty() ? "needs a file name" : ""; }

// The command's own report goes to standard output: a waveform there would
// come out with it mixed in.
std::string not_standard_output(const std::string& value) {
  return value == "-" ? "writes a file, not standard output" : "";
}

// A printer port as a person types it (decimal, or hex with 0x or h), handed
// on in decimal for the bound number.
std::string printer_port(std::string& value) {
  std::uint32_t port = 0;
  if (!parse_number(value, 3, port) || port == 0) return "wants 1, 2 or 3";
  value = std::to_string(port);
  return {};
}

void add_vcd_option(CLI::App& app, std::string& vcd) {
  app.add_option("--vcd", vcd)->expected(1)->check(needs_file_name)->check(not_standard_output);
}

// The command's own options, bound to the command line, each with its rules.
void add_command_options(CLI::App& app, Command command, bool edition_a, CommandLine& line) {
  app.add_flag("--help,-h", line.help);
  switch (command) {
    case Command::port:
    case Command::fifo:
      app.add_flag("--direct", line.direct);
      break;
    case Command::lpt:
      app.add_flag("--direct", line.direct);
      app.add_flag("--list", line.list);
      app.add_option_function<std::vector<std::string>>(
             "--latency",
             [&line](const std::vector<std::string>& writes) {
               line.latency = true;
               line.latency_writes = writes.empty() ? std::string() : writes.front();
             })
          ->expected(0, 1)
          ->allow_extra_args(false);
      add_vcd_option(app, line.vcd);
      break;
    case Command::print:
      app.add_flag("--direct", line.direct);
      app.add_flag("--batch", line.batch);
      app.add_option("--paper", line.paper)->expected(1)->check(needs_file_name);
      add_vcd_option(app, line.vcd);
      app.add_option("--port", line.print_port)->expected(1)->transform(CLI::Validator(printer_port, ""));
      break;
    case Command::hdd:
      app.add_flag("--raw", line.raw);
      app.add_flag("--hdparm", line.hdparm);
      app.add_flag("--exact", line.exact);
      // The later of --plain and --no-plain wins.
      if (!edition_a) app.add_flag("--plain,!--no-plain", line.plain);
      break;
    case Command::driver:
      app.add_option("--to", line.to)->expected(1)->check(needs_file_name);
      break;
    default:
      break;
  }
  if (command != Command::info) app.add_option("words", line.words)->expected(0, -1);
}

// The options in the order given, each with its value.
std::vector<std::pair<std::string, std::string>> options_in_order(const CLI::App& command) {
  std::map<const CLI::Option*, std::size_t> taken;
  std::vector<std::pair<std::string, std::string>> given;
  for (const CLI::Option* option : command.parse_order()) {
    const std::size_t n = taken[option]++;
    const auto& results = option->results();
    given.emplace_back(option->get_name(), n < results.size() ? results[n] : std::string());
  }
  return given;
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> args, bool edition_a) {
  CommandLine line;
  CLI::App app("korlix", "korlix");
  app.set_help_flag();
  app.allow_windows_style_options(false);
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.require_subcommand(0, 1);
  app.add_flag("--help,-h", line.help);
  app.add_flag("--version", line.version);
  // The options of the command given only: the program's own options take
  // no values, so the first word that is no option names it. (Building all
  // commands' options costs more than a whole parse.)
  std::string_view given_command;
  for (const std::string_view arg : args) {
    if (!arg.starts_with('-')) {
      given_command = arg;
      break;
    }
  }
  std::map<CLI::App*, Command> commands;
  for (const Subcommand& s : kSubcommands) {
    CLI::App* sub = app.add_subcommand(s.name, s.description);
    sub->set_help_flag();
    sub->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    if (s.name == given_command && s.command != Command::help && s.command != Command::version) {
      add_command_options(*sub, s.command, edition_a, line);
      add_machine_options(*sub);
    }
    commands[sub] = s.command;
  }

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  if (!args.empty()) line.args.assign(args.begin() + 1, args.end());
  try {
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& e) {
    // CLI11 says "--lpt: 1 required  missing"; a person reads this better.
    const std::string what = e.what();
    const std::size_t colon = what.find(':');
    line.error = what.ends_with("missing") && colon != std::string::npos
                     ? "option " + what.substr(0, colon) + " needs a value"
                     : what;
  } catch (const CLI::ValidationError& e) {
    // CLI11 says "--port: wants 1, 2 or 3"; a rule's words go on from the
    // option's name.
    std::string what = e.what();
    if (const std::size_t colon = what.find(": "); colon != std::string::npos) what.erase(colon, 1);
    line.error = what;
  } catch (const CLI::ParseError& e) {
    line.error = e.what();
  }
  const auto chosen = app.get_subcommands();
  if (!chosen.empty()) {
    line.command = commands[chosen.front()];
    line.name = chosen.front()->get_name();
  } else if (!args.empty() && !args[0].starts_with('-')) {
    line.error = "unknown command '" + std::string(args[0]) + "'";
    return line;
  }
  if (!line.error.empty()) return line;
  if (line.command == Command::help) line.help = true;
  if (line.command == Command::version) line.version = true;
  if (chosen.empty() || line.command == Command::help || line.command == Command::version) return line;

  line.error = apply_machine_options(options_in_order(*chosen.front()), line.machine);
  return line;
}

}  // namespace korlix::cli
