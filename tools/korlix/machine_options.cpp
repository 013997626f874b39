#include "machine_options.h"

#include <charconv>
#include <vector>

#include <korlix/base/port_number.h>
#include <korlix/platform/environment.h>

#if KORLIX_HAS_HOST_PLATFORM
#include <korlix/host/platform.h>
#endif

namespace korlix::cli {
namespace {

constexpr std::size_t kMaxWindowsDirectory = 1024;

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

std::string apply_machine_options(std::span<const std::pair<std::string, std::string>> given, MachineOptions& o) {
  // Neither variable counts when korlix runs with more privilege than its
  // user: see platform::caller_setting.
  if (const char* chosen = platform::caller_setting("KORLIX_PLATFORM")) o.platform = chosen;
  bool ports_given = false;
  if (const char* ports = platform::caller_setting("KORLIX_HOST_PORTS")) o.host_ports = ports;
  // Options that describe the emulated PC's devices, as given: the host
  // platform has its own.
  std::vector<std::string> device_options;
  for (const auto& [arg, value] : given) {
    const std::string_view v = value;
    if (arg == "--trace") {
      o.trace = true;
    } else if (arg == "--platform") {
      o.platform = value;
    } else if (arg == "--ports") {
      o.host_ports = value;
      ports_given = true;
    } else if (arg == "--windows") {
      const auto release = machine::find_windows_release(v);
      if (!release) return "unknown Windows release '" + value + "' (xp, 2000, nt4, 95, 98, me)";
      o.config.windows.release = *release;
    } else if (arg == "--windows-dir") {
      if (v.empty() || v.size() > kMaxWindowsDirectory || v.find('\0') != std::string_view::npos) {
        return "the Windows directory must be 1 to 1024 characters";
      }
      o.config.windows.windows_directory = value;
    } else if (arg == "--lpt") {
      device_options.emplace_back(arg);
      if (!parse_lpt_table(v, o.config.lpt_table)) {
        return "--lpt wants three port addresses, like 0x378,0x278,0 (" + std::string(base::kPortNumberRule) + ")";
      }
    } else if (arg == "--no-driver-file") {
      o.config.windows.driver_file_present = false;
    } else if (arg == "--service") {
      if (v == "absent") {
        o.config.windows.driver = machine::DriverSetup::absent;
      } else if (v == "installed") {
        o.config.windows.driver = machine::DriverSetup::installed;
      } else if (v == "running") {
        o.config.windows.driver = machine::DriverSetup::running;
      } else {
        return "--service wants absent, installed or running";
      }
    } else if (arg == "--printer") {
      device_options.emplace_back(arg);
      // The printer's state only: its paper and timing are other options'.
      emulated::PrinterConfig& printer = o.config.devices.printer;
      printer.attached = true;
      printer.online = true;
      printer.paper_out = false;
      printer.error = false;
      if (v == "none") {
        printer.attached = false;
      } else if (v == "offline") {
        printer.online = false;
      } else if (v == "no-paper") {
        printer.paper_out = true;
      } else if (v == "error") {
        printer.error = true;
      } else if (v != "online") {
        return "--printer wants online, offline, no-paper, error or none";
      }
    } else if (arg == "--paper-capacity") {
      device_options.emplace_back(arg);
      std::size_t bytes = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), bytes);
      if (ec != std::errc() || end != v.data() + v.size()) return "--paper-capacity wants a number of bytes";
      o.config.devices.printer.paper_capacity = bytes;
    } else if (arg == "--no-keyboard") {
      device_options.emplace_back(arg);
      o.config.devices.keyboard_controller = false;
    } else if (arg == "--device-admin-only") {
      o.config.windows.device_admin_only = true;
    } else if (arg == "--user") {
      o.config.windows.administrator = false;
    } else if (arg == "--admin") {
      o.config.windows.administrator = true;
    }
  }
  if (o.platform == "host") {
#if KORLIX_HAS_HOST_PLATFORM
    if (!device_options.empty()) {
      return device_options.front() + " describes the emulated PC; the host platform drives the machine's own "
                                      "devices (drop it, or use --platform emulated)";
    }
    if (ports_given || !o.host_ports.empty()) {
      host::PortRanges check;
      if (const auto problem = check.add(o.host_ports)) {
        return std::string(ports_given ? "--ports" : "KORLIX_HOST_PORTS") + ": " + *problem;
      }
    }
#else
    return "this build of korlix has no host platform (Linux on x86 only)";
#endif
  } else if (o.platform != "emulated") {
    return "--platform wants emulated or host (KORLIX_PLATFORM=" + o.platform + "?)";
  } else if (ports_given) {
    return "--ports is for the host platform (add --platform host)";
  }
  if (o.config.windows.driver == machine::DriverSetup::running && !o.config.windows.driver_file_present) {
    return "a running driver needs its driver file (drop --no-driver-file or --service running)";
  }
  return {};
}

std::string_view machine_options_help() noexcept {
  return "Machine options (the machine the command runs on):\n"
         "  --platform NAME     emulated (default: the embedded emulated PC) or host (this\n"
         "                      machine's own ports, Linux; needs root or CAP_SYS_RAWIO);\n"
         "                      KORLIX_PLATFORM sets the default\n"
         "  --ports RANGES      host: ports to allow besides the defaults, e.g.\n"
         "                      0x300-0x31F,0xD010 (or all); KORLIX_HOST_PORTS sets them\n"
         "  --windows RELEASE   xp (default), 2000, nt4 (NT family) or 95, 98, me (9x)\n"
         "  --windows-dir DIR   the Windows directory (default C:\\WINDOWS)\n"
         "  --lpt A,B,C         the BIOS parallel-port table (default 0x378,0x278,0)\n"
         "  --no-driver-file    KORLIXHW.SYS (NT) or KORLIXHW.VXD (9x) is missing\n"
         "  --service STATE     the KORLIXHW service before the command: absent (default),\n"
         "                      installed or running (9x: running = VxD loaded at boot)\n"
         "  --user              run without administrator rights (default: administrator)\n"
         "  --device-admin-only the KORLIXHW device opens for administrators only\n"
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
