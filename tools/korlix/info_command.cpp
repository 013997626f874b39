// korlix info: open and close the driver link on an emulated machine and tell
// what happened, as a person wants to read it.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include <Port_32.h>
#include <korlix/base/hex.h>
#include <korlix/inspect.h>
#include <korlix/platform/win32_calls.h>
#include <korlix/machine/windows/kernel_driver.h>

#if KORLIX_HAS_HOST_PLATFORM
#include <korlix/host/host_platform.h>
#endif

#include "commands.h"
#include "machine_options.h"
#include "session.h"
#include "trace.h"

namespace korlix::cli {
namespace {

using base::hex;
using Inspect = Port_32::TKorlixInspector;

// run_info prints this text followed by machine_options_help().
constexpr std::string_view kInfoUsage =
    "Usage: korlix info [machine options]\n"
    "\n"
    "Creates a TKorlix on the emulated machine, opens the driver link, shows the\n"
    "platform, the driver paths, the link and the parallel-port table, closes the\n"
    "link again and says what the open and the close did to the driver service.\n"
    "\n";

const char* yes_no(bool value) { return value ? "True" : "False"; }

// How the KORLIXHW service stands, in words.
std::string service_state(const machine::EmulatedWindows& windows) {
  // 9x has no service database, so only whether a VxD is loaded is told. open_effect and
  // close_effect compare these exact strings and look for "running" and "stopped" inside them, so
  // rewording them changes those reports.
  if (!windows.is_nt()) return windows.driver() != nullptr ? "VxD loaded" : "VxD not loaded";
  const machine::Service* s = windows.services().find("KORLIXHW");
  if (s == nullptr) return "not installed";
  std::string text = "installed, " + std::string(to_string(s->state));
  if (s->marked_for_delete) text += ", marked for deletion";
  return text;
}

std::string lpt_table_text(const machine::LptTable& table) {
  std::string text;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i != 0) text += ", ";
    // Entries are numbered from LPT1, and a zero entry prints as "none".
    text += "LPT" + std::to_string(i + 1) + " " + (table[i] != 0 ? hex(table[i], 3) : std::string("none"));
  }
  return text;
}

// The label is left-aligned in 14 columns so that values line up.
void print_row(const char* label, const std::string& value) { std::printf("  %-14s %s\n", label, value.c_str()); }

#if KORLIX_HAS_HOST_PLATFORM
// What the host platform found and what its driver may touch.
void print_host(const host::HostPlatform& h) {
  std::puts("\nThis machine (host platform)");
  print_row("LPT table from", host::describe(h.lpt_source()));
  print_row("Allowed ports", h.allowed_ports().describe());
  // The admin's ports and the ports left out are shown only in secure mode.
  if (h.secure_execution()) {
    print_row("Secure mode", "yes: korlix runs with more privilege than its user (a file capability, setuid or "
                             "setgid); KORLIX_* settings are ignored and --ports cannot widen the defaults");
    print_row("Admin's ports", h.administrator_ports());
    if (!h.left_out().empty()) {
      print_row("Left out", h.left_out() + ": above 0x3FF only iopl reaches them, which would open every port");
    }
  }
  if (!h.kernel_ata_channels().empty()) {
    std::string channels;
    // Joins channel bases with ", ", with no separator before the first.
    for (const std::uint16_t base : h.kernel_ata_channels()) channels += (channels.empty() ? "" : ", ") + hex(base, 3);
    print_row("Kernel's ATA", channels + ": left to the kernel's driver, disks identified through it (SG_IO)");
  }
  print_row("Privilege", h.privilege());
}
#endif

void print_machine(in_process::InProcessPlatform& pc) {
  const machine::EmulatedWindows& w = pc.windows();
  // A platform named "host" gets the heading for this machine's own ports. Any other name gets the
  // generic heading.
  std::puts(std::string_view(pc.name()) == "host" ? "Emulated Windows, on this machine's own ports" : "Emulated machine");
  print_row("Windows", std::string(w.release().name) + (w.is_nt() ? " (NT family)" : " (Windows 9x)") +
                           ", GetVersion " + hex(w.release().version, 8));
  // The length is shown because DriverFile comes out empty when the Windows directory does not fit
  // (see print_component).
  print_row("Windows dir", w.windows_directory() + " (" + std::to_string(w.windows_directory().size()) +
                               " characters)");
  print_row("Driver file", w.driver_file_path() + (pc.windows().files().exists(w.driver_file_path())
                                                       ? " (present)"
                                                       : " (missing)"));
  print_row("Rights", w.administrator() ? "administrator" : "user without administrator rights");
  print_row("Service", service_state(w));
  // Reads the table from the emulated PC's memory rather than from the configuration.
  print_row("BIOS LPT table", lpt_table_text(machine::lpt_table(pc.pc().memory())));
}

void print_component(const Port_32::TKorlix& k) {
  std::printf("\nTKorlix (edition %s)\n", Port_32::kEditionA ? "A" : "B");
  print_row("Platform", Inspect::IsWin9x(k) ? "Windows 9x: VxD way (IsWin9x True)"
                                            : "Windows NT family: service way (IsWin9x False)");
  print_row("DriverFile", Inspect::DriverFile(k).empty() ? "(empty: the Windows directory does not fit)"
                                                         : std::string(Inspect::DriverFile(k)));
  print_row("DevicePath", Inspect::DevicePath(k).empty() ? "(empty)" : std::string(Inspect::DevicePath(k)));
  print_row("ActiveHW", yes_no(k.ActiveHW()));
  print_row("LPTNumber", std::to_string(k.LPTNumber()) + " (no port chosen before the first open)");
}

// The failed platform calls since `sequence`, which usually tell why.
void print_failures(in_process::InProcessPlatform& pc, std::uint64_t sequence) {
  // Only entries after `sequence` are looked at. Failed platform calls print as call -> result. A
  // failed service entry "driver refused to start" prints its arguments as the reason. Everything
  // else is skipped.
  for (const auto& entry : pc.journal().since(sequence)) {
    if (entry.failed && entry.source == machine::Source::platform) {
      print_row("failed call", entry.call() + " -> " + entry.result());
    } else if (entry.failed && entry.source == machine::Source::service && entry.call() == "driver refused to start") {
      print_row("why", entry.args());
    }
  }
}

// Whether the open got as far as the service itself since `sequence`: the
// component's flags tell what it found only once it did.
bool reached_the_service(in_process::InProcessPlatform& pc, std::uint64_t sequence) {
  // Any of these platform calls after the marker counts, whether it succeeded or not.
  static constexpr std::string_view kServiceCalls[] = {"OpenServiceA", "CreateServiceA", "StartServiceA"};
  for (const auto& entry : pc.journal().since(sequence)) {
    if (entry.source != machine::Source::platform) continue;
    for (const std::string_view call : kServiceCalls) {
      if (entry.call() == call) return true;
    }
  }
  return false;
}

std::string open_effect(const std::string& before, const std::string& after, const Port_32::TKorlix& k,
                        bool opened, bool reached_service) {
  // On 9x the service states are VxD states, so the change is shown as it is.
  if (Inspect::IsWin9x(k)) return before + " -> " + after;
  // Without a service call, a successful open means the driver was already up, and a failed one
  // stopped before the service steps.
  if (!reached_service) {
    return opened ? "untouched: the driver was running (" + after + ")"
                  : "untouched: the open gave up before the service steps (" + after + ")";
  }
  // Said from what the service database shows: a start or a creation that
  // failed must not read as done.
  const bool running = after.find("running") != std::string::npos;
  // The service already existed, so only the start can be this object's doing. For example, before
  // "installed, stopped" and after "installed, running" gives "started by this object (installed,
  // running)".
  if (Inspect::AlreadyInstalled(k)) {
    return (running ? "started by this object (" : "not started: the start failed (") + after + ")";
  }
  // The service calls were made, yet there is still no service: the creation failed.
  if (after == "not installed") return "not created: the creation failed (" + after + ")";
  return (running ? "created and started by this object (" : "created by this object, but not started (") + after +
         ")";
}

std::string close_effect(const std::string& before, const std::string& after) {
  // Checked first, so an unchanged "not installed" reads "left as it was", not "stopped and
  // deleted".
  if (before == after) return "left as it was (" + after + ")";
  // E.g. "installed, running" -> "not installed" gives "stopped and deleted (installed, running ->
  // not installed)".
  if (after == "not installed") return "stopped and deleted (" + before + " -> " + after + ")";
  if (after.find("stopped") != std::string::npos) return "stopped, left installed (" + after + ")";
  return before + " -> " + after;
}

// Milliseconds of machine time since `start_us`, as the report shows them.
std::string ms_since(in_process::InProcessPlatform& pc, std::uint64_t start_us) {
  // Integer division truncates: 1999 µs of machine time prints as "1 ms".
  return std::to_string((pc.clock().now_us() - start_us) / 1000) + " ms";
}

// Opens the link and says what the open did to the component and the
// service; when it fails, the failed calls that tell why.
bool report_open(in_process::InProcessPlatform& pc, Port_32::TKorlix& korlix) {
  // State, journal position and clock are all taken before OpenDriver, so the effect, the failures
  // and the time cover this open alone.
  const std::string service_before = service_state(pc.windows());
  const std::uint64_t before_open = pc.journal().last_sequence();
  const std::uint64_t t0 = pc.clock().now_us();
  std::puts("\nOpenDriver");
  const bool opened = korlix.OpenDriver();
  // Read at once, before later platform calls can overwrite the thread's last error.
  const win32::DWORD error = win32::GetLastError();
  print_row("result", std::string(yes_no(opened)) + " (" + ms_since(pc, t0) + ")");
  print_row("ActiveHW", yes_no(korlix.ActiveHW()));
  print_row("HardAccess", yes_no(korlix.HardAccess()));
  print_row("Service", open_effect(service_before, service_state(pc.windows()), korlix, opened,
                                   reached_the_service(pc, before_open)));
  // On failure, the journal's failed calls and the last error usually say why, and LPTNumber shows
  // what the component kept.
  if (!opened) {
    print_failures(pc, before_open);
    print_row("last error", open_failure_words(error));
    print_row("LPTNumber", std::to_string(korlix.LPTNumber()));
  }
  return opened;
}

// What the open link holds: its handle and the parallel-port table.
void print_link(const Port_32::TKorlix& korlix) {
  // Width 0 leaves the handle's digit count to hex.
  print_row("Link", "handle " + hex(reinterpret_cast<std::uintptr_t>(Inspect::DriverHandle(korlix)), 0));
  const Port_32::PLPTAddresses table = Inspect::LPTTable(korlix);
  if (table != nullptr) {
    // Entries 1 to 3 of the mapped table are printed.
    print_row("LPT table", "mapped at " + hex(reinterpret_cast<std::uintptr_t>(table), 8) + ": " +
                               hex((*table)[1], 3) + ", " + hex((*table)[2], 3) + ", " + hex((*table)[3], 3));
  } else {
    print_row("LPT table", "not mapped: one port assumed at 0x378");
  }
  print_row("LPTCount", std::to_string(Inspect::LPTCount(korlix)));
  print_row("LPTBase", hex(Inspect::LPTBase(korlix), 3));
  print_row("LPTNumber", std::to_string(korlix.LPTNumber()));
}

#if KORLIX_HAS_HOST_PLATFORM
// How the host platform reaches the ports once the link is open.
void print_host_link(const host::HostPlatform& h) {
  print_row("Privilege", h.privilege());
  for (const host::ParallelRoute& route : h.parallel_routes()) print_row("Reached", host::HostPlatform::describe(route));
}
#endif

// Closes the link, destroys the component, and says what each did.
void report_close_and_destroy(in_process::InProcessPlatform& pc, std::unique_ptr<Port_32::TKorlix> korlix) {
  // The state with the link open is the baseline for close_effect.
  const std::string service_open = service_state(pc.windows());
  const std::uint64_t t1 = pc.clock().now_us();
  std::puts("\nCloseDriver");
  korlix->CloseDriver();
  print_row("took", ms_since(pc, t1));
  print_row("ActiveHW", yes_no(korlix->ActiveHW()));
  print_row("Service", close_effect(service_open, service_state(pc.windows())));
  const std::uint64_t t2 = pc.clock().now_us();
  std::puts("\nDestroy");
  // Destroying the component is timed apart from CloseDriver, since destruction may do driver work
  // of its own.
  korlix.reset();
  print_row("took", ms_since(pc, t2));
}

}  // namespace

int run_info(const CommandLine& line) {
  if (line.help) {
    std::printf("%s%s", kInfoUsage.data(), machine_options_help().data());
    return kExitOk;
  }
  // A parse error goes to stderr with the usage, and the command does not run.
  if (!line.error.empty()) {
    std::fprintf(stderr, "korlix info: %s\n%s%s", line.error.c_str(), kInfoUsage.data(), machine_options_help().data());
    return kExitUsage;
  }

  const std::unique_ptr<in_process::InProcessPlatform> platform = make_platform(line.machine);
  in_process::InProcessPlatform& pc = *platform;
  platform::ScopedBackend use(pc);
  print_machine(pc);
#if KORLIX_HAS_HOST_PLATFORM
  // The host-only rows appear only when the platform built really is a HostPlatform.
  const auto* host_platform = dynamic_cast<const host::HostPlatform*>(&pc);
  if (host_platform != nullptr) print_host(*host_platform);
#endif
  TraceScope trace(pc.journal(), line.machine.trace);

  // Created after the machine report, so the component report shows its state before any open.
  auto korlix = std::make_unique<Port_32::TKorlix>(nullptr);
  print_component(*korlix);
  if (!report_open(pc, *korlix)) {
    // Destroyed before the message so that its teardown happens, and is journaled, while the
    // platform is still alive.
    korlix.reset();
    std::puts("\nThe link stays closed; nothing to close.");
    return kExitFailed;
  }
  print_link(*korlix);
#if KORLIX_HAS_HOST_PLATFORM
  if (host_platform != nullptr) print_host_link(*host_platform);
#endif
  // Ownership moves in, so the component is destroyed there and timed.
  report_close_and_destroy(pc, std::move(korlix));

  // Counted after the component is gone: anything still open was left by it, and double closes
  // show handles closed twice.
  const auto& handles = pc.windows().handles();
  std::printf("\nHandles left open: %zu, closed twice: %u\n", handles.open_count(), handles.double_closes());
  return kExitOk;
}

}  // namespace korlix::cli
