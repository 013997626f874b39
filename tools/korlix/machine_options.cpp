/*
 * Turns the command line's (name, value) pairs into MachineOptions and builds the platform they
 * describe. apply_machine_options first takes KORLIX_PLATFORM and KORLIX_HOST_PORTS, then runs
 * each recognised option's apply function in the order given, recording in Applying whether
 * --ports was used and which device options appeared. check_platform then tests the combination,
 * since some options depend on others set later. kMachineOptions is the one registry:
 * for_each_machine_option exposes it to the command line and find_option looks names up in it.
 * make_platform turns the result into a host or an emulated platform.
 */
#include "machine_options.h"

#include <charconv>
#include <functional>
#include <utility>
#include <vector>

#include <korlix/base/hex.h>
#include <korlix/base/port_number.h>
#include <korlix/korlixhw/access.h>
#include <korlix/machine/board.h>
#include <korlix/machine/devices/parallel_port.h>
#include <korlix/platform/environment.h>

#if KORLIX_HAS_HOST_PLATFORM
#include <korlix/host/host_platform.h>
#endif

namespace korlix::cli {
namespace {

// Matches the "1 to 1024 characters" in apply_windows_dir's message.
constexpr std::size_t kMaxWindowsDirectory = 1024;

// Needs exactly as many comma-separated entries as the table holds. With the table's three,
// "0x378,0x278,0" parses; "0x378,0x278" fails when the second item has no comma after it;
// "1h,2h,3h,4h" fails after the loop with text left over. `table` is written only on success.
bool parse_lpt_table(std::string_view text, machine::LptTable& table) {
  machine::LptTable parsed{};
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const auto port = base::parse_port_number(item);
    if (!port) return false;
    parsed[i] = *port;
    if (comma == std::string_view::npos) {
      if (i + 1 != parsed.size()) return false;
      table = parsed;
      return true;
    }
    text.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::unique_ptr<in_process::InProcessPlatform> make_platform(const MachineOptions& options) {
#if KORLIX_HAS_HOST_PLATFORM
  // Only the Windows settings, the caller's ports and the journal capacity carry over. Device
  // settings do not, which is why check_platform refuses device options on the host.
  if (options.platform == "host") {
    host::HostConfig config;
    config.windows = options.config.windows;
    config.caller_ports = options.host_ports;
    config.journal_capacity = options.config.journal_capacity;
    return std::make_unique<host::HostPlatform>(config);
  }
#endif
  return std::make_unique<emulated::EmulatedPlatform>(options.config);
}

namespace {

// What applying the options learns on the way, for the checks at the end.
struct Applying {
  MachineOptions& o;
  // Tells --ports apart from KORLIX_HOST_PORTS, for the error wording and for refusing --ports on
  // the emulated platform.
  bool ports_given = false;
};

using Apply = std::string (*)(std::string_view value, Applying& a);

std::string apply_windows(std::string_view v, Applying& a) {
  const auto release = machine::find_windows_release(v);
  if (!release) return "unknown Windows release '" + std::string(v) + "' (xp, 2000, nt4, 95, 98, me)";
  a.o.config.windows.release = *release;
  return {};
}

std::string apply_windows_dir(std::string_view v, Applying& a) {
  // Empty strings, strings over 1024 characters and strings with an embedded NUL are refused.
  if (v.empty() || v.size() > kMaxWindowsDirectory || v.find('\0') != std::string_view::npos) {
    return "the Windows directory must be 1 to 1024 characters";
  }
  a.o.config.windows.windows_directory = v;
  return {};
}

std::string apply_lpt(std::string_view v, Applying& a) {
  machine::LptTable table{};
  if (!parse_lpt_table(v, table)) {
    return "--lpt wants three port addresses, like 0x378,0x278,0 (" + std::string(base::kPortNumberRule) + ")";
  }
  // No port could sit there: its status and control registers would run
  // past the last port, and the table would name a port that is not there.
  for (const std::uint16_t entry : table) {
    if (!machine::parallel_port::fits_at(entry)) {
      return "--lpt: " + base::hex(entry, 4) + " leaves no room for a parallel port's three registers (base, " +
             "base+1, base+2) below 0x10000";
    }
  }
  a.o.config.lpt_table = table;
  return {};
}

std::string apply_service(std::string_view v, Applying& a) {
  static constexpr std::pair<std::string_view, machine::DriverSetup> kStates[] = {
      {"absent", machine::DriverSetup::absent},
      {"installed", machine::DriverSetup::installed},
      {"running", machine::DriverSetup::running},
  };
  for (const auto& [name, state] : kStates) {
    if (v == name) {
      a.o.config.windows.driver = state;
      return {};
    }
  }
  return "--service wants absent, installed or running";
}

// A PCIe parallel card: BASE (8 ports) and, where given, its extended
// range (4 ports, the ECR at +2), each aligned to its size as a BAR is.
std::string apply_pci_lpt(std::string_view v, Applying& a) {
  // Without a comma the extended range is 0, meaning none. A zero BASE is refused.
  const std::size_t comma = v.find(',');
  const auto base = base::parse_port_number(v.substr(0, comma));
  const auto extended = comma == std::string_view::npos ? std::optional<std::uint16_t>(0)
                                                        : base::parse_port_number(v.substr(comma + 1));
  if (!base || !extended || *base == 0) {
    return "--pci-lpt wants BASE or BASE,EXTENDED, like 0xD010,0xD000 (" + std::string(base::kPortNumberRule) + ")";
  }
  // E.g. 0xD010 with 0xD000 passes (multiples of 8 and of 4), while 0xD014 as BASE is refused. An
  // extended value of 0 always passes.
  if (*base % machine::pci::kParallelCardBar0Size != 0 || *extended % machine::pci::kParallelCardBar1Size != 0) {
    return "--pci-lpt: a card's ranges lie on multiples of their sizes: BASE of 8 ports, EXTENDED of 4";
  }
  a.o.config.devices.pci_parallel = machine::PciParallelCardConfig{*base, *extended};
  return {};
}

// A whole machine: the default one, or today's PC (no parallel port on the
// board, a PCIe card at 0xD010/0xD000). It sets where the parallel ports
// are; the other options keep what they set.
std::string apply_machine(std::string_view v, Applying& a) {
  static constexpr std::pair<std::string_view, machine::MachineConfig (*)()> kMachines[] = {
      {"default", machine::default_machine},
      {"today", machine::today_machine},
  };
  for (const auto& [name, make] : kMachines) {
    if (v != name) continue;
    // Only the parallel-port layout is copied. A later --lpt or --pci-lpt therefore overrides
    // --machine, and a later --machine overrides them.
    const machine::MachineConfig chosen = make();
    a.o.config.lpt_table = chosen.lpt_table;
    a.o.config.devices.pci_parallel = chosen.devices.pci_parallel;
    return {};
  }
  return "--machine wants default or today";
}

// The printer's state only: its paper and timing are other options'.
std::string apply_printer(std::string_view v, Applying& a) {
  emulated::PrinterConfig& printer = a.o.config.devices.printer;
  // The flags are set before the name is checked. "no-paper" gives attached, online and paper out.
  // "offline" gives attached but not online. An unknown name returns an error, which stops
  // apply_machine_options.
  printer.attached = v != "none";
  printer.online = v != "offline";
  printer.paper_out = v == "no-paper";
  printer.error = v == "error";
  for (const std::string_view state : {"online", "offline", "no-paper", "error", "none"}) {
    if (v == state) return {};
  }
  return "--printer wants online, offline, no-paper, error or none";
}

std::string apply_paper_capacity(std::string_view v, Applying& a) {
  std::size_t bytes = 0;
  // from_chars takes no sign or spaces. The whole value must be consumed, and an empty or
  // overflowing value gives an error code, so all of these are refused.
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), bytes);
  if (ec != std::errc() || end != v.data() + v.size()) return "--paper-capacity wants a number of bytes";
  a.o.config.devices.printer.paper_capacity = bytes;
  return {};
}

// Every machine option: its name, whether it takes a value, whether it
// describes the emulated PC's devices (which the host platform has of its
// own), and what it does. The command line registers these and nothing
// else, so no option can be parsed and then ignored.
struct MachineOption {
  std::string_view name;
  bool takes_value;
  // True for options that describe the emulated PC's devices, which check_platform refuses on the
  // host platform.
  bool device;
  Apply apply;
};

constexpr MachineOption kMachineOptions[] = {
    {"--platform", true, false, [](std::string_view v, Applying& a) { a.o.platform = v; return std::string(); }},
    {"--ports", true, false,
     [](std::string_view v, Applying& a) {
       a.o.host_ports = v;
       a.ports_given = true;
       return std::string();
     }},
    {"--windows", true, false, apply_windows},
    {"--windows-dir", true, false, apply_windows_dir},
    {"--machine", true, true, apply_machine},
    {"--lpt", true, true, apply_lpt},
    {"--pci-lpt", true, true, apply_pci_lpt},
    {"--service", true, false, apply_service},
    {"--printer", true, true, apply_printer},
    {"--paper-capacity", true, true, apply_paper_capacity},
    {"--no-driver-file", false, false,
     [](std::string_view, Applying& a) {
       a.o.config.windows.driver_file_present = false;
       return std::string();
     }},
    {"--no-keyboard", false, true,
     [](std::string_view, Applying& a) {
       a.o.config.devices.keyboard_controller = false;
       return std::string();
     }},
    {"--allowed-group", true, false,
     [](std::string_view value, Applying& a) {
       // Only a value parse_sid accepts is stored, so the service's AllowedGroup never holds
       // unparsed text.
       if (!korlixhw::parse_sid(value)) {
         return "--allowed-group wants a security identifier such as S-1-5-32-545, not \"" + std::string(value) + "\"";
       }
       // Any Parameters entry requires the service to exist; check_platform refuses it with
       // --service absent.
       a.o.config.windows.driver_parameters["AllowedGroup"] = std::string(value);
       return std::string();
     }},
    {"--driver-ports", true, false,
     [](std::string_view value, Applying& a) {
       a.o.config.windows.driver_parameters["Ports"] = std::string(value);
       return std::string();
     }},
    {"--user", false, false,
     [](std::string_view, Applying& a) {
       // --user and --admin set the same flag, so the later one wins.
       a.o.config.windows.administrator = false;
       return std::string();
     }},
    {"--admin", false, false,
     [](std::string_view, Applying& a) {
       a.o.config.windows.administrator = true;
       return std::string();
     }},
    {"--trace", false, false, [](std::string_view, Applying& a) { a.o.trace = true; return std::string(); }},
};

// Linear search by exact name. nullptr means the option is not a machine option.
const MachineOption* find_option(std::string_view name) {
  for (const MachineOption& option : kMachineOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Whether the options fit together and the platform: the checks after all
// are applied, as a later option may settle what an earlier one left open.
std::string check_platform(const Applying& a, const std::vector<std::string_view>& device_options) {
  const MachineOptions& o = a.o;
  if (o.platform == "host") {
#if KORLIX_HAS_HOST_PLATFORM
    // Names the first device option given, in command-line order.
    if (!device_options.empty()) {
      return std::string(device_options.front()) +
             " describes the emulated PC; the host platform drives the machine's own "
             "devices (drop it, or use --platform emulated)";
    }
    // The port list is parsed into a throwaway PortRanges only to report problems early. The
    // message names where the value came from.
    if (a.ports_given || !o.host_ports.empty()) {
      host::PortRanges check;
      if (const auto problem = check.add(o.host_ports)) {
        return std::string(a.ports_given ? "--ports" : "KORLIX_HOST_PORTS") + ": " + *problem;
      }
    }
#else
    static_cast<void>(device_options);
    return "this build of korlix has no host platform (Linux on x86 only)";
#endif
  } else if (o.platform != "emulated") {
    // Mentions the variable because the platform name may have come from KORLIX_PLATFORM rather
    // than --platform.
    return "--platform wants emulated or host (KORLIX_PLATFORM=" + o.platform + "?)";
  } else if (a.ports_given) {
    return "--ports is for the host platform (add --platform host)";
  }
  // Checked after all options, since --service may come after --allowed-group or --driver-ports.
  if (!o.config.windows.driver_parameters.empty() && o.config.windows.driver == machine::DriverSetup::absent) {
    return "--allowed-group and --driver-ports set the KORLIXHW service's Parameters: add --service installed or "
           "--service running";
  }
  // Also checked at the end, so the order of --service running and --no-driver-file does not
  // matter.
  if (o.config.windows.driver == machine::DriverSetup::running && !o.config.windows.driver_file_present) {
    return "a running driver needs its driver file (drop --no-driver-file or --service running)";
  }
  return {};
}

}  // namespace

void for_each_machine_option(const std::function<void(std::string_view name, bool takes_value)>& visit) {
  // Visits in table order, giving each name and whether it takes a value.
  for (const MachineOption& option : kMachineOptions) visit(option.name, option.takes_value);
}

std::string apply_machine_options(std::span<const std::pair<std::string, std::string>> given, MachineOptions& o) {
  // Neither variable counts when korlix runs with more privilege than its
  // user: see platform::caller_setting.
  if (const char* chosen = platform::caller_setting("KORLIX_PLATFORM")) o.platform = chosen;
  if (const char* ports = platform::caller_setting("KORLIX_HOST_PORTS")) o.host_ports = ports;
  Applying a{o};
  // Options that describe the emulated PC's devices, as given.
  std::vector<std::string_view> device_options;
  for (const auto& [name, value] : given) {
    const MachineOption* option = find_option(name);
    // Names not in the registry belong to the command and are left to it.
    if (option == nullptr) continue;  // the command's own
    if (option->device) device_options.push_back(option->name);
    // Stops at the first error. Options applied before it stay applied to `o`.
    if (std::string error = option->apply(value, a); !error.empty()) return error;
  }
  return check_platform(a, device_options);
}

std::string_view machine_options_help() noexcept {
  // Lists every registered option and --help, and states the port-number rule applied wherever a
  // port is parsed.
  return "Machine options (the machine the command runs on):\n"
         "  --platform NAME     emulated (default: the embedded emulated PC) or host (this\n"
         "                      machine's own ports, Linux; needs root or CAP_SYS_RAWIO);\n"
         "                      KORLIX_PLATFORM sets the default\n"
         "  --ports RANGES      host: ports to allow besides the defaults, e.g.\n"
         "                      0x300-0x31F,0xD010 (or all); KORLIX_HOST_PORTS sets them\n"
         "  --windows RELEASE   xp (default), 2000, nt4 (NT family) or 95, 98, me (9x)\n"
         "  --windows-dir DIR   the Windows directory (default C:\\WINDOWS)\n"
         "  --machine NAME      default, or today: no parallel port on the board and a\n"
         "                      PCIe parallel card at 0xD010 (extended range 0xD000)\n"
         "  --lpt A,B,C         the BIOS parallel-port table (default 0x378,0x278,0)\n"
         "  --pci-lpt B[,E]     a PCIe parallel card: its ports at B (8, a multiple of 8),\n"
         "                      its extended range at E (4, the ECR at E+2)\n"
         "  --no-driver-file    KORLIXHW.SYS (NT) or KORLIXHW.VXD (9x) is missing\n"
         "  --service STATE     the KORLIXHW service before the command: absent (default),\n"
         "                      installed or running (9x: running = VxD loaded at boot)\n"
         "  --user              run without administrator rights, as a member of Users\n"
         "                      (default: administrator)\n"
         "  --allowed-group SID the group the KORLIXHW service lets in besides SYSTEM and\n"
         "                      Administrators (its Parameters\\AllowedGroup), e.g. S-1-5-32-545\n"
         "                      for Users, whom --user is one of\n"
         "  --driver-ports LIST the ports users who are not administrators reach besides\n"
         "                      the parallel ports (the service's Parameters\\Ports)\n"
         "  --printer STATE     the printer on LPT1: online (default), offline, no-paper,\n"
         "                      error, or none (nothing attached)\n"
         "  --paper-capacity N  the printer runs out of paper after N bytes\n"
         "  --no-keyboard       the machine has no keyboard controller (8042)\n"
         "  --trace             print every platform call and driver request as it happens\n"
         "  --help              this help\n"
         "Ports, wherever korlix takes one, are hex with 0x or h (0x378, 378h); a bare\n"
         "number of more than one digit is refused, as it could be read in either base.\n";
}

}  // namespace korlix::cli
