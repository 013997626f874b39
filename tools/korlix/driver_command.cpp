// korlix driver allow GROUP: what an administrator does to let a group use
// the driver. On the emulated PC the group becomes the KORLIXHW service's
// AllowedGroup and korlix shows whom the started device lets in, with the
// commands that do the same on Windows; on the Linux host, root gives the
// group a copy of korlix that holds CAP_SYS_RAWIO.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <korlix/korlixhw/access.h>
#include <korlix/machine/windows/emulated_windows.h>

#include "commands.h"
#include "session.h"

#if defined(__linux__)
#include "group_copy.h"
#endif

namespace korlix::cli {
namespace {

// Printed by answer_usage for --help or a bad line, and with the --to message from run_driver.
constexpr std::string_view kDriverUsage =
    "Usage: korlix driver allow GROUP [--to PATH] [machine options]\n"
    "\n"
    "Lets the members of GROUP use the driver, as an administrator (root) does.\n"
    "They then reach the parallel ports the driver found and the ports the\n"
    "administrator lists; an administrator reaches every port.\n"
    "\n"
    "On the emulated PC (the default) GROUP is a security identifier or one of\n"
    "Users, Everyone, Authenticated Users, Power Users. It becomes AllowedGroup\n"
    "under the KORLIXHW service's Parameters key, the driver starts, and korlix\n"
    "shows whom the device lets in and the commands that do the same on Windows.\n"
    "\n"
    "With --platform host (Linux, as root) GROUP is a group of this machine.\n"
    "A copy of korlix goes to PATH (default /usr/local/bin/korlix-GROUP), owned\n"
    "by root and GROUP, mode 0750, with the capability CAP_SYS_RAWIO: the members\n"
    "run it, and it keeps them to the parallel ports found and those root lists\n"
    "in /etc/korlix/ports.\n";

// A group name paired with its security identifier; sid_of maps names to identifiers and described
// maps them back.
struct KnownGroup {
  std::string_view name;
  std::string_view sid;
};

// The groups a person names by name, and those the device always lets in.
constexpr KnownGroup kKnownGroups[] = {
    {"SYSTEM", "S-1-5-18"},         {"Administrators", machine::sids::kAdministrators},
    {"Users", machine::sids::kUsers}, {"Everyone", machine::sids::kEveryone},
    {"Authenticated Users", machine::sids::kAuthenticatedUsers}, {"Power Users", "S-1-5-32-547"},
};

// A string that parses as a SID is taken as it is, even one not in the table; otherwise the name
// must match an entry exactly, so "Users" gives machine::sids::kUsers and "users" gives nothing.
std::optional<std::string> sid_of(std::string_view group) {
  if (korlixhw::parse_sid(group)) return std::string(group);
  for (const KnownGroup& known : kKnownGroups) {
    if (known.name == group) return std::string(known.sid);
  }
  return std::nullopt;
}

// Used on the device's openers: "S-1-5-18" prints as "S-1-5-18 (SYSTEM)", and a SID not in the
// table prints bare.
std::string described(const std::string& sid) {
  for (const KnownGroup& known : kKnownGroups) {
    if (known.sid == sid) return sid + " (" + std::string(known.name) + ")";
  }
  return sid;
}

int allow_on_emulated_windows(const CommandLine& line, const std::string& group) {
  const std::optional<std::string> sid = sid_of(group);
  // An unknown name ends with status 1, not the usage status 2, since the line itself was
  // understood.
  if (!sid) {
    std::fprintf(stderr,
                 "korlix driver allow: no group named %s here: give its security identifier (on Windows, wmic "
                 "group get name,sid lists them)\n",
                 group.c_str());
    return kExitFailed;
  }
  // A copy, so the driver setup and parameters changed below stay out of the caller's line.
  MachineOptions options = line.machine;
  if (!options.config.windows.administrator) {
    std::fputs("korlix driver allow: only an administrator lets a group in: the service's Parameters key is "
               "theirs (drop --user)\n",
               stderr);
    return kExitFailed;
  }
  // A machine without the driver gets it installed, so AllowedGroup has a service to belong to;
  // any other setup is kept.
  if (options.config.windows.driver == machine::DriverSetup::absent) {
    options.config.windows.driver = machine::DriverSetup::installed;
  }
  // Set before the session opens, so the value is in place when the driver starts with the
  // machine.
  options.config.windows.driver_parameters["AllowedGroup"] = *sid;
  Session session(options);
  if (!session.open("driver allow")) return kExitFailed;
  const machine::KernelDriver* driver = session.pc().windows().driver();
  std::puts("KORLIXHW lets in:");
  // With no driver in the emulated Windows, the heading prints with nobody listed.
  if (driver != nullptr) {
    for (const std::string& opener : driver->device_openers()) std::printf("  %s\n", described(opener).c_str());
  }
  session.korlix().CloseDriver();
  std::printf(
      "\nOn Windows an administrator does the same with:\n"
      "  reg add HKLM\\SYSTEM\\CurrentControlSet\\Services\\KORLIXHW\\Parameters /v AllowedGroup /t REG_SZ /d %s\n"
      "  sc stop KORLIXHW\n"
      "  sc start KORLIXHW\n",
      sid->c_str());
  return kExitOk;
}

#if defined(__linux__)
int allow_on_linux(const CommandLine& line, const std::string& group) {
  // A --to path replaces the default built from the group name.
  const std::string path = line.to.empty() ? default_group_copy_path(group) : line.to;
  // install_group_copy answers empty on success and a message otherwise, which is printed after
  // the command's prefix.
  if (const std::string error = install_group_copy(group, path); !error.empty()) {
    std::fprintf(stderr, "korlix driver allow: %s\n", error.c_str());
    return kExitFailed;
  }
  std::printf("Members of %s now run %s (owner root, group %s, mode 0750, cap_sys_rawio=ep).\n"
              "It keeps them to the parallel ports found and those /etc/korlix/ports lists.\n",
              group.c_str(), path.c_str(), group.c_str());
  return kExitOk;
}
#endif

}  // namespace

int run_driver(const CommandLine& line) {
  std::string problem;
  // words[0] is the action and words[1] the group, so "driver allow GROUP" is the only shape
  // accepted.
  if (line.words.empty() || line.words[0] != "allow") {
    problem = line.words.empty() ? "no action given (allow)" : "unknown action '" + line.words[0] + "'";
  } else if (line.words.size() != 2) {
    problem = "allow takes one group";
  }
  if (const auto status = answer_usage(line, kDriverUsage, problem)) return *status;
  // Any line without exactly two words was given a problem above, for answer_usage to end the
  // command with before this read.
  const std::string& group = line.words[1];
#if defined(__linux__)
  // The Linux host branch comes first, so --to is accepted there, and on every other platform it
  // is answered with the usage below.
  if (line.machine.platform == "host") return allow_on_linux(line, group);
#endif
  if (!line.to.empty()) return print_usage(kDriverUsage, true, "--to is where the Linux host's copy goes");
  return allow_on_emulated_windows(line, group);
}

}  // namespace korlix::cli
