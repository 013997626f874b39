#include <korlix/host/host_hardware.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <korlix/base/hex.h>
#include <korlix/base/little_endian.h>
#include <korlix/korlixhw/lpt_view.h>
#include <korlix/platform/trapped_instruction.h>

namespace korlix::host {
namespace {

using korlixhw::kSuccess;
using korlixhw::Status;
namespace bda = machine::bios_data_area;

// Where a BIOS looks for parallel ports, in the order it numbers them.
constexpr std::array<std::uint16_t, 3> kBiosSearchOrder = {0x3BC, 0x378, 0x278};

// The last port ioperm(2) reaches; above it only iopl(2) does, which opens
// every port at once.
constexpr std::uint16_t kLastIopermPort = 0x3FF;

// Adds the ranges of `text` to `ranges`; throws std::invalid_argument with
// the reason when it is not understood.
void add_or_refuse(PortRanges& ranges, std::string_view text) {
  if (const auto problem = ranges.add(text)) throw std::invalid_argument("ports to allow: " + *problem);
}

// The window open in this thread, if any. Initial-exec: the trap reads it
// in its signal handler, where a first access of dynamic TLS could
// allocate; one pointer fits the room every library has for it.
#if defined(__ELF__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local HostHardware::Window* t_window = nullptr;

System::ParportRegister register_at(std::uint16_t offset) noexcept {
  return offset == 0 ? System::ParportRegister::data
                     : offset == 1 ? System::ParportRegister::status : System::ParportRegister::control;
}

// Counts the traps at work, so that the stop waits for them.
class TrapUse {
 public:
  explicit TrapUse(std::atomic<unsigned>& users) noexcept : users_(users) { users_.fetch_add(1); }
  ~TrapUse() { users_.fetch_sub(1); }
  TrapUse(const TrapUse&) = delete;
  TrapUse& operator=(const TrapUse&) = delete;

 private:
  std::atomic<unsigned>& users_;
};

}  // namespace

const char* describe(LptSource source) noexcept {
  switch (source) {
    case LptSource::bios_data_area: return "the BIOS data area (physical 0x408)";
    case LptSource::firmware: return "the firmware's description of the machine (/sys/bus/pnp)";
    case LptSource::kernel: return "the kernel's parallel ports (/proc/sys/dev/parport)";
    case LptSource::pci_bus: return "the parallel cards on the PCI bus (/sys/bus/pci)";
    case LptSource::none:
      return "nowhere: neither /dev/mem, the firmware's description nor the kernel's parallel ports could be read";
  }
  return "";
}

ParportClaim& ParportClaim::operator=(ParportClaim&& other) noexcept {
  if (this != &other) {
    reset();
    system_ = other.system_;
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

void ParportClaim::reset() noexcept {
  if (handle_ >= 0 && system_ != nullptr) system_->parport_close(handle_);
  handle_ = -1;
}

bool ParallelRoute::in_use_elsewhere() const noexcept { return open_error == EBUSY; }

const char* ParallelRoute::remedy() const noexcept {
  switch (open_error) {
    case EBUSY:
      return "to free it, unload the kernel's printer driver (sudo modprobe -r lp) or stop what prints on it";
    case EACCES:
    case EPERM:
      return "the device is not this user's: join the group it belongs to (lp on Debian and Ubuntu: "
             "sudo usermod -aG lp USER, then log in again)";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "the kernel's ppdev is not loaded: sudo modprobe ppdev";
    default:
      return nullptr;
  }
}

HostHardware::HostHardware(const HostConfig& config)
    : system_(config.system != nullptr ? *config.system : linux_system()) {
  std::array<std::uint8_t, bda::kSize> area{};
  if (system_.read_physical(bda::kBase, area) == 0) bios_data_area_ = area;
  machine::LptTable from_bios{};
  if (bios_data_area_) {
    for (std::size_t i = 0; i < from_bios.size(); ++i) {
      from_bios[i] = base::load_le16(std::span<const std::uint8_t>(*bios_data_area_), bda::kLptTable - bda::kBase + 2 * i);
    }
  }
  const std::vector<System::KernelParport> kernel = system_.kernel_parallel_ports();
  const std::vector<System::FirmwareParport> firmware = system_.firmware_parallel_ports();
  const std::vector<System::PciParport> pci = system_.pci_parallel_ports();
  // The ports found besides the BIOS's table: the legacy addresses in the
  // order a BIOS numbers them (it looks at 0x3BC, 0x378, 0x278 in turn),
  // then the PCI cards in bus order, then the others. LPT1 is then the port
  // it would be had the BIOS table been readable, and a card takes the
  // first entry the BIOS left empty.
  std::vector<std::uint16_t> found;
  const auto note = [&found](std::uint16_t base) {
    if (std::find(found.begin(), found.end(), base) == found.end()) found.push_back(base);
  };
  for (const System::PciParport& p : pci) note(p.base);
  for (const System::FirmwareParport& p : firmware) note(p.base);
  for (const System::KernelParport& p : kernel) note(p.base);
  const auto legacy_rank = [](std::uint16_t base) {
    return std::find(kBiosSearchOrder.begin(), kBiosSearchOrder.end(), base) - kBiosSearchOrder.begin();
  };
  std::stable_sort(found.begin(), found.end(),
                   [&](std::uint16_t a, std::uint16_t b) { return legacy_rank(a) < legacy_rank(b); });
  const bool bios_lists_one = from_bios != machine::LptTable{};
  if (bios_lists_one) {
    lpt_source_ = LptSource::bios_data_area;
    std::vector<korlixhw::ParallelPortFound> others;
    for (const std::uint16_t base : found) others.push_back(korlixhw::ParallelPortFound{base, 0});
    lpt_table_ = korlixhw::lpt_view(from_bios, others);
  } else if (!found.empty()) {
    lpt_source_ = !firmware.empty() ? LptSource::firmware : !pci.empty() ? LptSource::pci_bus : LptSource::kernel;
    for (std::size_t i = 0; i < lpt_table_.size() && i < found.size(); ++i) lpt_table_[i] = found[i];
  } else if (bios_data_area_) {
    lpt_source_ = LptSource::bios_data_area;  // read, and it lists no port
  }
  for (std::size_t i = 0; i < lpt_table_.size(); ++i) {
    const std::uint16_t base = lpt_table_[i];
    if (base == 0 || base > 0xFFFF - (ParallelRoute::kPortCount - 1)) continue;
    ParallelRoute route;
    route.base = base;
    const bool from_the_table = bios_lists_one && from_bios[i] == base;
    route.found_in = from_the_table ? korlixhw::found_in::kFirmwareTable : korlixhw::found_in::kHostKernel;
    for (const System::KernelParport& p : kernel) {
      if (p.base == base) route.parport = p.number;
    }
    for (const System::FirmwareParport& p : firmware) {
      if (p.base != base) continue;
      route.extended = p.extended;
      if (!from_the_table) route.found_in = korlixhw::found_in::kFirmwareDescription;
    }
    for (const System::PciParport& p : pci) {
      if (p.base != base) continue;
      route.pci = p;
      if (route.extended == 0) route.extended = p.extended;
      if (!from_the_table) route.found_in = korlixhw::found_in::kPciBus;
    }
    routes_.push_back(std::move(route));
  }
  // The ATA channels a kernel driver drives stay its own: their disks are
  // identified through the kernel (SG_IO) instead, unless the user allows
  // the ports.
  kernel_ata_channels_ = system_.kernel_ata_channels();
  secure_ = system_.secure_execution();
  administrator_ = system_.acts_for_root();
  // A program that runs with more privilege than its user starts from the
  // parallel ports alone: the 8042 (0xFE to 0x64 resets the machine), CMOS
  // and the disks' channels are the administrator's to list.
  ranges_ = secure_ ? PortRanges::parallel_ports(lpt_table_) : PortRanges::defaults(lpt_table_, kernel_ata_channels_);
  if (!config.ports.empty()) add_or_refuse(ranges_, config.ports);
  if (secure_) {
    add_administrator_ports();
    keep_to_ioperm();
    refuse_beyond_allowed(config.caller_ports);
  } else if (!config.caller_ports.empty()) {
    add_or_refuse(ranges_, config.caller_ports);
  }
  needs_iopl_ = ranges_.all();
  for (const PortSpan& span : ranges_.spans()) needs_iopl_ = needs_iopl_ || span.last > kLastIopermPort;
}

void HostHardware::add_administrator_ports() {
  const TrustedFile file = system_.administrator_ports();
  if (!file.refused.empty()) {
    // Not the administrator's word: anybody might have written it.
    administrator_ports_ = "refused (" + file.refused + "): only the parallel ports";
    return;
  }
  if (!file.text) {
    administrator_ports_ = std::string("none (no ") + kAdministratorPorts + ")";
    return;
  }
  // The driver's core reads it again at the start, and refuses to start
  // where it cannot.
  administrator_list_ = *file.text;
  PortRanges listed;
  if (const auto problem = listed.add_listing(*file.text)) {
    administrator_ports_ = std::string("refused (") + kAdministratorPorts + ": " + *problem +
                           "): the driver does not start until it is mended";
    return;
  }
  ranges_.add(listed.list());
  administrator_ports_ = listed.describe() + " (" + kAdministratorPorts + ")";
}

void HostHardware::keep_to_ioperm() {
  PortRanges kept;
  PortRanges left;
  if (ranges_.all()) {
    kept.add(PortSpan{0, kLastIopermPort});
    left.add(PortSpan{kLastIopermPort + 1, 0xFFFF});
  }
  for (const PortSpan& span : ranges_.spans()) {
    if (span.first <= kLastIopermPort) kept.add(PortSpan{span.first, std::min(span.last, kLastIopermPort)});
    if (span.last > kLastIopermPort) {
      left.add(PortSpan{std::max(span.first, static_cast<std::uint16_t>(kLastIopermPort + 1)), span.last});
    }
  }
  ranges_ = std::move(kept);
  if (!left.spans().empty()) left_out_ = left.describe();
}

void HostHardware::refuse_beyond_allowed(const std::string& asked_text) {
  if (asked_text.empty()) return;
  PortRanges asked;
  add_or_refuse(asked, asked_text);
  PortRanges outside;
  if (asked.all() && !ranges_.all()) outside.allow_all();
  for (const PortSpan& span : asked.spans()) {
    if (!ranges_.allows(span.first, span.count())) outside.add(span);
  }
  if (!outside.all() && outside.spans().empty()) return;
  const std::string beyond = outside.describe();
  // Where the administrator's file was there but not taken, say why: it is
  // what the administrator has to mend.
  const std::string file_refused = administrator_ports_.starts_with("refused") ? "; the file was " + administrator_ports_ : "";
  const bool asks_above = outside.all() || outside.spans().back().last > kLastIopermPort;
  const std::string above = asks_above ? "; ports above 0x3FF are not taken in this mode" : "";
  throw std::invalid_argument(
      "ports to allow: " + beyond +
      ": this program runs with more privilege than its user (a file capability, setuid or setgid), so it takes "
      "only the parallel ports found and those the administrator lists in " + kAdministratorPorts +
      " (run it as root to name others)" + file_refused + above);
}

HostHardware::~HostHardware() { stop(); }

void HostHardware::use_board(machine::PhysicalMemory& memory, machine::Clock& clock) {
  clock_ = &clock;
  mappings_.emplace(memory);
}

korlixhw::Status HostHardware::fail(korlixhw::Status error, bool quiet, const char* format, ...) noexcept {
  if (quiet) return error;
  va_list args;
  va_start(args, format);
  std::vsnprintf(detail_.data(), detail_.size(), format, args);
  va_end(args);
  return error;
}

korlixhw::Status HostHardware::start() noexcept {
  detail_[0] = '\0';
  if (running_.load()) return kSuccess;
  Status status = kSuccess;
  try {
    status = start_claims_and_privilege();
  } catch (const std::bad_alloc&) {
    status = fail(win32::ERROR_NOT_ENOUGH_MEMORY, false, "no memory to start the driver");
  }
  if (status != kSuccess) {
    for (ParallelRoute& route : routes_) route.claim.reset();
    return status;
  }
  started_once_ = true;
  running_.store(true);  // all the trap reads is in place before this
  return kSuccess;
}

korlixhw::Status HostHardware::start_claims_and_privilege() {
  // The kernel's parallel ports go through ppdev wherever the process may
  // open them, privileged or not: the kernel then knows who holds the port,
  // and its own printer driver waits for the stop instead of printing in
  // between.
  bool any_ppdev = false;
  bool any_parport = false;
  for (ParallelRoute& route : routes_) {
    route.open_error = 0;
    route.holder.clear();
    if (!route.parport) continue;
    any_parport = true;
    const int handle = system_.parport_open(*route.parport, route.holder);
    if (handle >= 0) {
      route.claim = ParportClaim(system_, handle);
    } else {
      route.open_error = -handle;
    }
    any_ppdev = any_ppdev || route.through_ppdev();
  }
  ppdev_only_ = false;
  owner_ = ::getpid();
  const int error = probe_privilege();
  if (error == 0) return kSuccess;
  // Under Secure Boot's lockdown the kernel refuses port instructions to
  // everyone: said, as no capability or user helps there.
  locked_down_ = (error == EPERM || error == EACCES) && system_.locked_down();
  if (any_ppdev) {
    // No I/O privilege: the ppdev ports alone are reachable.
    ppdev_only_ = true;
    return kSuccess;
  }
  if (locked_down_) {
    return fail(win32::ERROR_PRIVILEGE_NOT_HELD, false, "%s%s",
                "the kernel is locked down (Secure Boot): it refuses I/O ports to every program, root's too",
                any_parport ? "; the parallel ports work through ppdev where the process may open /dev/parportN"
                            : "; load the kernel's parport_pc and ppdev for the parallel ports");
  }
  if (error == EPERM || error == EACCES) {
    // Why ppdev did not serve either, for the first parallel port it could
    // have: the remedy a user of the parallel ports alone needs.
    const ParallelRoute* unserved = nullptr;
    for (const ParallelRoute& route : routes_) {
      if (unserved == nullptr && route.parport && route.remedy() != nullptr) unserved = &route;
    }
    constexpr const char* kNoPrivilege =
        "the process may not use I/O ports: run it as root, or give the program the capability "
        "(sudo setcap cap_sys_rawio+ep PROGRAM; sudo korlix driver allow GROUP --platform host gives a "
        "group a copy of korlix that has it)";
    if (unserved == nullptr) return fail(win32::ERROR_PRIVILEGE_NOT_HELD, false, "%s", kNoPrivilege);
    return fail(win32::ERROR_PRIVILEGE_NOT_HELD, false, "%s; for the parallel ports alone, ppdev: /dev/parport%u: %s",
                kNoPrivilege, *unserved->parport, unserved->remedy());
  }
  return fail(win32::ERROR_NOT_SUPPORTED, false, "this kernel gives no access to I/O ports (%s: %s)",
              needs_iopl_ ? "iopl" : "ioperm", std::strerror(error));
}

void HostHardware::stop() noexcept {
  if (!running_.exchange(false)) return;
  // A trap that saw the driver running finishes before anything it uses
  // goes; one that starts now sees it stopped. No thread holds privilege
  // outside a window, and a window closes before its request or trap ends:
  // nothing is left to give back.
  while (trap_users_.load() != 0) std::this_thread::yield();
  for (ParallelRoute& route : routes_) route.claim.reset();
  ppdev_only_ = false;
}

// A window: the calling thread's privilege for the accesses of one request
// or one trapped instruction, with every signal held off meanwhile, so that
// no handler of the program's runs (and forks, or spawns) while the thread
// holds it. Granted lazily, a run of allowed ports at a time; all of it
// given back, and the signals let through again, when the window closes.
class HostHardware::Window {
 public:
  explicit Window(HostHardware& hardware) noexcept : hardware_(hardware), outer_(t_window) { t_window = this; }
  ~Window() {
    if (iopl_) hardware_.system_.iopl(0);
    give_back();
    t_window = outer_;
    if (holding_signals_) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool for_(const HostHardware& hardware) const noexcept { return &hardware_ == &hardware; }

  // The privilege for the `width` ports from `port`: 0, or the errno of
  // the refusal.
  int grant(std::uint16_t port, unsigned width) noexcept {
    // Before the first grant: the signals held off, and the process asked
    // whether it is the driver's (a child made with fork shares the
    // driver's memory, not the driver: the process that started it alone
    // uses it). A request through ppdev alone needs neither.
    if (!holding_signals_) {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, &saved_);
      holding_signals_ = true;
      owner_ = ::getpid() == hardware_.owner_;
    }
    if (!owner_) return EPERM;
    if (hardware_.needs_iopl_) {
      if (iopl_) return 0;
      const int error = hardware_.system_.iopl(3);
      iopl_ = error == 0;
      return error;
    }
    for (std::uint32_t at = port; at < std::uint32_t{port} + width; ++at) {
      if (holds(static_cast<std::uint16_t>(at))) continue;
      const std::optional<PortSpan> run = hardware_.run_around(static_cast<std::uint16_t>(at));
      if (!run) return EPERM;
      if (count_ == granted_.size()) give_back();
      if (const int error = hardware_.system_.ioperm(run->first, run->count(), true); error != 0) return error;
      granted_[count_++] = *run;
    }
    return 0;
  }

 private:
  bool holds(std::uint16_t port) const noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
      if (port >= granted_[i].first && port <= granted_[i].last) return true;
    }
    return false;
  }
  void give_back() noexcept {
    for (std::size_t i = 0; i < count_; ++i) hardware_.system_.ioperm(granted_[i].first, granted_[i].count(), false);
    count_ = 0;
  }

  HostHardware& hardware_;
  Window* outer_;
  bool holding_signals_ = false;
  bool owner_ = false;
  sigset_t saved_{};
  bool iopl_ = false;
  std::array<PortSpan, 8> granted_{};
  std::size_t count_ = 0;
};

void HostHardware::bracket(korlixhw::Hardware::Request request, void* context) noexcept {
  Window window(*this);
  request(context);
}

bool HostHardware::time_bare_writes(std::uint16_t port, std::span<const std::uint8_t> values,
                                    std::span<double> us) noexcept {
  if (!running_.load() || !allows(port, 1) || values.empty() || us.size() < values.size()) return false;
  struct Run {
    HostHardware& hardware;
    std::uint16_t port;
    std::span<const std::uint8_t> values;
    std::span<double> us;
    bool ok = true;
  } run{*this, port, values, us};
  bracket(
      [](void* context) noexcept {
        using Clock = std::chrono::steady_clock;
        Run& r = *static_cast<Run*>(context);
        r.ok = r.hardware.out(r.port, 1, r.values[0]) == kSuccess;
        for (std::size_t i = 0; r.ok && i < r.values.size(); ++i) {
          const Clock::time_point start = Clock::now();
          r.ok = r.hardware.out(r.port, 1, r.values[i]) == kSuccess;
          r.us[i] = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        }
      },
      &run);
  return run.ok;
}

std::optional<PortSpan> HostHardware::run_around(std::uint16_t port) const noexcept {
  if (port > kLastIopermPort || route_not_by_instruction(port) != nullptr) return std::nullopt;
  for (const PortSpan& span : ranges_.spans()) {
    if (port < span.first || port > span.last) continue;
    // The run of the span around the port, cut at the parallel ports that
    // go their own way (an IN or OUT there must trap and go that way, not
    // reach the hardware under its owner) and at 0x3FF, the last port
    // ioperm reaches.
    std::uint16_t first = port;
    while (first > span.first && route_not_by_instruction(static_cast<std::uint16_t>(first - 1)) == nullptr) --first;
    std::uint16_t last = port;
    const std::uint16_t end = std::min(span.last, kLastIopermPort);
    while (last < end && route_not_by_instruction(static_cast<std::uint16_t>(last + 1)) == nullptr) ++last;
    return PortSpan{first, last};
  }
  if (ranges_.all()) return PortSpan{port, port};
  return std::nullopt;
}

int HostHardware::probe_privilege() noexcept {
  // Taken and given back at once, in a window: whether the kernel gives it
  // at all, not a privilege that stays.
  Window window(*this);
  if (needs_iopl_) return window.grant(0x80, 1);
  for (const PortSpan& span : ranges_.spans()) {
    for (std::uint32_t port = span.first; port <= span.last && port <= kLastIopermPort; ++port) {
      if (run_around(static_cast<std::uint16_t>(port))) return window.grant(static_cast<std::uint16_t>(port), 1);
    }
  }
  return 0;  // nothing goes by instruction: no privilege needed
}

std::size_t HostHardware::parallel_ports(std::span<korlixhw::ParallelPortFound> into) noexcept {
  std::size_t count = 0;
  for (const ParallelRoute& route : routes_) {
    if (count == into.size()) break;
    korlixhw::ParallelPortFound& port = into[count++];
    port = korlixhw::ParallelPortFound{};
    port.base = route.base;
    port.extended = route.extended;
    port.found_in = route.found_in;
    if (route.pci) {
      port.pci_bus = route.pci->bus;
      port.pci_device = route.pci->device;
      port.pci_function = route.pci->function;
      port.pci_vendor = route.pci->vendor;
      port.pci_device_id = route.pci->device_id;
    }
    if (route.parport && *route.parport < korlixhw::kNoParport) port.parport = static_cast<std::uint8_t>(*route.parport);
    port.held_elsewhere = route.in_use_elsewhere();
  }
  return count;
}

bool HostHardware::allows(std::uint16_t port, unsigned count) const noexcept {
  if (!ranges_.allows(port, count)) return false;
  if (!ppdev_only_) return true;
  // Without I/O privilege only what ppdev reaches can be touched.
  for (unsigned i = 0; i < count; ++i) {
    const ParallelRoute* route = route_of(static_cast<std::uint16_t>(port + i));
    if (route == nullptr || !route->through_ppdev()) return false;
  }
  return true;
}

const ParallelRoute* HostHardware::route_of(std::uint16_t port) const noexcept {
  for (const ParallelRoute& route : routes_) {
    if (route.covers(port)) return &route;
  }
  return nullptr;
}

const ParallelRoute* HostHardware::route_not_by_instruction(std::uint16_t port) const noexcept {
  const ParallelRoute* route = route_of(port);
  return route != nullptr && (route->through_ppdev() || route->in_use_elsewhere()) ? route : nullptr;
}

korlixhw::Status HostHardware::access_byte(const ParallelRoute& route, std::uint16_t port, std::uint8_t& byte,
                                           bool write, bool quiet) noexcept {
  const auto offset = static_cast<std::uint16_t>(port - route.base);
  if (route.in_use_elsewhere()) {
    return fail(win32::ERROR_BUSY, quiet, "the parallel port at 0x%03X is in use by %s; %s", route.base,
                route.held_by(), route.remedy());
  }
  const System::ParportRegister reg = register_at(offset);
  // The status register has no latch: a write to it goes nowhere.
  if (write && reg == System::ParportRegister::status) return kSuccess;
  const int error = write ? system_.parport_write(route.claim.handle(), reg, byte)
                          : system_.parport_read(route.claim.handle(), reg, byte);
  if (error == 0) return kSuccess;
  if (quiet) return win32::ERROR_IO_DEVICE;
  return fail(win32::ERROR_IO_DEVICE, false, "ppdev on /dev/parport%u: %s", route.parport.value_or(0),
              std::strerror(error));
}

korlixhw::Status HostHardware::access(std::uint16_t port, unsigned width, std::uint32_t& value, bool write,
                                      bool quiet) noexcept {
  // Bytes of a parallel port that ppdev reaches, or that another holds, go
  // their own way, a byte at a time; the rest is the instruction itself.
  bool routed = false;
  for (unsigned i = 0; i < width; ++i) routed = routed || route_not_by_instruction(static_cast<std::uint16_t>(port + i)) != nullptr;
  if (routed) {
    std::uint32_t result = 0;
    for (unsigned i = 0; i < width; ++i) {
      const auto at = static_cast<std::uint16_t>(port + i);
      auto byte = static_cast<std::uint8_t>(value >> (8 * i));
      Status status = kSuccess;
      if (const ParallelRoute* route = route_not_by_instruction(at)) {
        status = access_byte(*route, at, byte, write, quiet);
      } else {
        std::uint32_t one = byte;
        status = access(at, 1, one, write, quiet);
        byte = static_cast<std::uint8_t>(one);
      }
      if (status != kSuccess) return status;
      result |= std::uint32_t{byte} << (8 * i);
    }
    if (!write) value = result;
    return kSuccess;
  }
  if (ppdev_only_) return fail(win32::ERROR_PRIVILEGE_NOT_HELD, quiet, "this process may not use port 0x%04X", port);
  // Within the request's window, or one of its own (a trapped instruction).
  std::optional<Window> own;
  Window* window = t_window;
  if (window == nullptr || !window->for_(*this)) window = &own.emplace(*this);
  if (const int error = window->grant(port, width); error != 0) {
    if (quiet) return win32::ERROR_PRIVILEGE_NOT_HELD;
    return fail(win32::ERROR_PRIVILEGE_NOT_HELD, false, "this thread may not use port 0x%04X (%s: %s)", port,
                needs_iopl_ ? "iopl" : "ioperm", std::strerror(error));
  }
  if (write) {
    system_.out(port, width, value);
  } else {
    value = system_.in(port, width);
  }
  return kSuccess;
}

korlixhw::Status HostHardware::in(std::uint16_t port, unsigned width, std::uint32_t& value) noexcept {
  detail_[0] = '\0';
  return access(port, width, value, false, false);
}

korlixhw::Status HostHardware::out(std::uint16_t port, unsigned width, std::uint32_t value) noexcept {
  detail_[0] = '\0';
  return access(port, width, value, true, false);
}

korlixhw::Status HostHardware::stall_us(std::uint32_t microseconds) noexcept {
  clock_->stall_us(microseconds);
  return kSuccess;
}

korlixhw::Status HostHardware::map(std::uint32_t physical, std::uint32_t length, const korlixhw::LptWords& table,
                                   korlixhw::Mapping& mapping) noexcept {
  detail_[0] = '\0';
  if (lpt_source_ == LptSource::none) {
    return fail(win32::ERROR_ACCESS_DENIED, false, "this machine's BIOS data area cannot be read");
  }
  const Status status = mappings_->map(physical, length, table, mapping);
  if (status != kSuccess) return fail(status, false, "%s", mappings_->why() != nullptr ? mappings_->why() : "not mapped");
  return kSuccess;
}

korlixhw::OtherDrive HostHardware::identify_other(unsigned n, std::span<std::uint8_t> block) noexcept {
  try {
    const std::vector<std::string> disks = system_.kernel_ata_disks();
    if (n >= disks.size()) return korlixhw::OtherDrive::absent;
    return system_.ata_identify(disks[n], block) == 0 ? korlixhw::OtherDrive::identified
                                                      : korlixhw::OtherDrive::refused;
  } catch (const std::bad_alloc&) {
    return korlixhw::OtherDrive::refused;
  }
}

bool HostHardware::perform_trapped(platform::TrappedPortInstruction& t) noexcept {
  const TrapUse use(trap_users_);
  if (!running_.load() || !allows(t.port, t.width)) return false;
  // One window for the whole instruction, a string one's elements too.
  Window window(*this);
  // A string instruction refused partway stops there, its progress counted,
  // as the processor's does when it faults midway.
  return platform::perform_until_refused(
      t,
      [&](std::uint16_t port, unsigned width, std::uint32_t& value) {
        return access(port, width, value, false, true) == kSuccess;
      },
      [&](std::uint16_t port, unsigned width, std::uint32_t value) {
        return access(port, width, value, true, true) == kSuccess;
      });
}

std::string HostHardware::describe(const ParallelRoute& route) {
  const std::string port = base::hex(route.base, 3);
  if (route.through_ppdev()) return port + ": ppdev, /dev/parport" + std::to_string(*route.parport);
  if (route.in_use_elsewhere()) {
    return port + ": in use by " + route.held_by() + " (/dev/parport" + std::to_string(*route.parport) +
           "): not touched while the driver runs; " + route.remedy();
  }
  if (route.parport && route.open_error != 0) {
    const char* remedy = route.remedy();
    return port + ": port instructions (/dev/parport" + std::to_string(*route.parport) + ": " +
           std::strerror(route.open_error) + (remedy != nullptr ? std::string("; ") + remedy : std::string()) + ")";
  }
  return port + ": port instructions";
}

std::string HostHardware::privilege() const {
  if (!running_.load()) {
    return started_once_ ? "none: the driver has stopped and given it back" : "none yet: the driver takes it when it starts";
  }
  if (ppdev_only_) {
    PortRanges reachable;
    for (const ParallelRoute& route : routes_) {
      if (route.through_ppdev()) reachable.add(PortSpan{route.base, static_cast<std::uint16_t>(route.base + ParallelRoute::kPortCount - 1)});
    }
    return std::string(locked_down_ ? "no I/O privilege (the kernel is locked down: Secure Boot refuses port "
                                      "instructions to every program, root's too)"
                                    : "no I/O privilege") +
           ": only the parallel ports reached through ppdev (" + reachable.describe() + ")";
  }
  if (needs_iopl_) {
    return "iopl 3 (a range above 0x3FF was allowed) for each request and trapped instruction, given back at its "
           "end; the driver keeps to " + ranges_.describe();
  }
  return "ioperm for " + ranges_.describe() + ", for each request and trapped instruction, given back at its end";
}

}  // namespace korlix::host
