#include <korlix/host/host_hardware.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <korlix/base/hex.h>
#include <korlix/base/little_endian.h>
#include <korlix/platform/trapped_instruction.h>

namespace korlix::host {
namespace {

using korlixhw::kSuccess;
using korlixhw::Status;
namespace bda = machine::bios_data_area;

// Each start of each host's driver has its own token: a thread notes the one
// it took the privilege for, and takes it again after a stop and restart.
std::atomic<std::uint64_t> g_next_token{1};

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

// The privilege this thread holds, by the start it took it for.
thread_local std::uint64_t t_privileged_for = 0;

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
    case LptSource::kernel: return "the kernel's parallel ports (/proc/sys/dev/parport)";
    case LptSource::none: return "nowhere: neither /dev/mem nor the kernel's parallel ports could be read";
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
  const bool bios_lists_one = from_bios != machine::LptTable{};
  if (bios_lists_one) {
    lpt_source_ = LptSource::bios_data_area;
    lpt_table_ = from_bios;
  } else if (!kernel.empty()) {
    lpt_source_ = LptSource::kernel;
    // In the order a BIOS numbers them (it looks at 0x3BC, 0x378, 0x278 in
    // turn), then the others (PCI cards) in the kernel's order: LPT1 is then
    // the port it would be had the BIOS table been readable.
    std::vector<std::uint16_t> bases;
    for (const std::uint16_t legacy : kBiosSearchOrder) {
      for (const System::KernelParport& p : kernel) {
        if (p.base == legacy) bases.push_back(legacy);
      }
    }
    for (const System::KernelParport& p : kernel) {
      if (std::find(kBiosSearchOrder.begin(), kBiosSearchOrder.end(), p.base) == kBiosSearchOrder.end()) {
        bases.push_back(p.base);
      }
    }
    for (std::size_t i = 0; i < lpt_table_.size() && i < bases.size(); ++i) lpt_table_[i] = bases[i];
  } else if (bios_data_area_) {
    lpt_source_ = LptSource::bios_data_area;  // read, and it lists no port
  }
  for (const std::uint16_t base : lpt_table_) {
    if (base == 0 || base > 0xFFFF - (ParallelRoute::kPortCount - 1)) continue;
    ParallelRoute route;
    route.base = base;
    for (const System::KernelParport& p : kernel) {
      if (p.base == base) route.parport = p.number;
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
  privilege_token_ = g_next_token.fetch_add(1);
  ppdev_only_ = false;
  const int error = ensure_thread_privilege();
  if (error == 0) return kSuccess;
  if (any_ppdev) {
    // No I/O privilege: the ppdev ports alone are reachable.
    ppdev_only_ = true;
    return kSuccess;
  }
  if (error == EPERM || error == EACCES) {
    return fail(win32::ERROR_PRIVILEGE_NOT_HELD, false, "%s%s",
                "the process may not use I/O ports: run it as root, or give the program the capability "
                "(sudo setcap cap_sys_rawio+ep PROGRAM)",
                any_parport ? ", or join group lp for the parallel ports (ppdev)" : "");
  }
  return fail(win32::ERROR_NOT_SUPPORTED, false, "this kernel gives no access to I/O ports (%s: %s)",
              needs_iopl_ ? "iopl" : "ioperm", std::strerror(error));
}

void HostHardware::stop() noexcept {
  if (!running_.exchange(false)) return;
  // A trap that saw the driver running finishes before anything it uses
  // goes; one that starts now sees it stopped.
  while (trap_users_.load() != 0) std::this_thread::yield();
  // The privilege first, while the routes still say what it was granted on.
  give_back_thread_privilege();
  for (ParallelRoute& route : routes_) route.claim.reset();
  ppdev_only_ = false;
}

int HostHardware::ensure_thread_privilege() noexcept {
  if (ppdev_only_) return EPERM;
  if (t_privileged_for == privilege_token_) return 0;
  const int error = needs_iopl_ ? system_.iopl(3) : set_ioperm(true);
  if (error != 0) {
    // None of it kept: a range granted before the one refused goes back.
    if (!needs_iopl_) set_ioperm(false);
    return error;
  }
  t_privileged_for = privilege_token_;
  return 0;
}

int HostHardware::set_ioperm(bool on) noexcept {
  for (const PortSpan& span : ranges_.spans()) {
    if (span.first > kLastIopermPort) continue;
    const std::uint32_t last = std::min<std::uint32_t>(span.last, kLastIopermPort);
    // The grant leaves out the parallel ports that go their own way (ppdev,
    // or held by another): an IN or OUT there must trap and go that way, not
    // reach the hardware under its owner. The routes stay as they are from
    // the start to the stop, so what is given back is what was granted.
    std::uint32_t run = span.first;
    for (std::uint32_t port = span.first; port <= last + 1; ++port) {
      const bool cut = port > last || route_not_by_instruction(static_cast<std::uint16_t>(port)) != nullptr;
      if (!cut) continue;
      if (port > run) {
        const auto first = static_cast<std::uint16_t>(run);
        if (const int error = system_.ioperm(first, port - run, on); error != 0 && on) return error;
      }
      run = port + 1;
    }
  }
  return 0;
}

void HostHardware::give_back_thread_privilege() noexcept {
  if (t_privileged_for != privilege_token_ || privilege_token_ == 0) return;
  if (needs_iopl_) {
    system_.iopl(0);
  } else {
    set_ioperm(false);
  }
  t_privileged_for = 0;
}

std::size_t HostHardware::parallel_ports(std::span<korlixhw::ParallelPortFound> into) noexcept {
  std::size_t count = 0;
  for (const ParallelRoute& route : routes_) {
    if (count < into.size()) into[count++] = korlixhw::ParallelPortFound{route.base, 0};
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
    return fail(win32::ERROR_BUSY, quiet, "the parallel port at 0x%03X is in use by %s", route.base, route.held_by());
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
  if (const int error = ensure_thread_privilege(); error != 0) {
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

korlixhw::Status HostHardware::map(std::uint32_t physical, std::uint32_t length, korlixhw::Mapping& mapping) noexcept {
  detail_[0] = '\0';
  if (lpt_source_ == LptSource::none) {
    return fail(win32::ERROR_ACCESS_DENIED, false, "this machine's BIOS data area cannot be read");
  }
  const Status status = mappings_->map(physical, length, mapping);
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
    return port + ": in use by " + route.held_by() + " (/dev/parport" + std::to_string(*route.parport) + "): not touched while the driver runs";
  }
  if (route.parport && route.open_error != 0) {
    return port + ": port instructions (/dev/parport" + std::to_string(*route.parport) + ": " +
           std::strerror(route.open_error) + ")";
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
    return "no I/O privilege: only the parallel ports reached through ppdev (" + reachable.describe() + ")";
  }
  if (needs_iopl_) {
    return "iopl 3: every port is open to this process's own instructions (a range above 0x3FF was allowed; "
           "the driver still keeps to " + ranges_.describe() + ")";
  }
  return "ioperm for " + ranges_.describe();
}

}  // namespace korlix::host
