#include <korlix/host/platform.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include <korlix/base/hex.h>
#include <korlix/base/little_endian.h>

#include <korlix/platform/trapped_instruction.h>

#include "host_parallel_port.h"
#include "host_ports.h"

namespace korlix::host {
namespace {

using machine::Width;
namespace bda = machine::bios_data_area;

std::atomic<std::uint64_t> g_next_id{1};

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

// The privilege this thread took last, by platform: threads hold their own.
thread_local std::uint64_t t_privileged_for = 0;

machine::MachineConfig machine_config(const HostConfig& config, const machine::LptTable& lpt) {
  machine::MachineConfig m;
  m.windows = config.windows;
  if (m.windows.driver == machine::DriverSetup::running) m.windows.driver = machine::DriverSetup::installed;
  m.lpt_table = lpt;
  // No emulated devices: the bus carries the machine's own ports.
  m.devices.cmos_rtc = false;
  m.devices.fifo_card = false;
  m.devices.parallel_ports = false;
  m.devices.printer.attached = false;
  m.devices.keyboard_controller = false;
  m.devices.disks = {};
  m.real_time = config.real_time;
  m.journal_capacity = config.journal_capacity;
  return m;
}

}  // namespace

const char* describe(LptSource source) noexcept {
  switch (source) {
    case LptSource::bios_data_area: return "the BIOS data area (physical 0x408)";
    case LptSource::kernel: return "the kernel's parallel ports (/proc/sys/dev/parport)";
    case LptSource::none: return "nowhere: neither /dev/mem nor the kernel's parallel ports could be read";
  }
  return "";
}

namespace detail {

HostAccess::HostAccess(const HostConfig& config)
    : system_(config.system != nullptr ? *config.system : linux_system()), id_(g_next_id.fetch_add(1)) {
  std::array<std::uint8_t, bda::kSize> area{};
  if (system_.read_physical(bda::kBase, area) == 0) bios_data_area_ = area;
  machine::LptTable from_bios{};
  if (bios_data_area_) {
    for (std::size_t i = 0; i < from_bios.size(); ++i) {
      from_bios[i] = base::load_le16(std::span<const std::uint8_t>(*bios_data_area_), bda::kLptTable - bda::kBase + 2 * i);
    }
  }
  const std::vector<System::ParallelPort> kernel = system_.kernel_parallel_ports();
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
      for (const System::ParallelPort& p : kernel) {
        if (p.base == legacy) bases.push_back(legacy);
      }
    }
    for (const System::ParallelPort& p : kernel) {
      if (std::find(kBiosSearchOrder.begin(), kBiosSearchOrder.end(), p.base) == kBiosSearchOrder.end()) {
        bases.push_back(p.base);
      }
    }
    for (std::size_t i = 0; i < lpt_table_.size() && i < bases.size(); ++i) lpt_table_[i] = bases[i];
  } else if (bios_data_area_) {
    lpt_source_ = LptSource::bios_data_area;  // read, and it lists no port
  }
  for (const std::uint16_t base : lpt_table_) {
    if (base == 0 || base > 0xFFFF - (HostParallelPort::kPortCount - 1)) continue;
    ParallelRoute route;
    route.base = base;
    for (const System::ParallelPort& p : kernel) {
      if (p.base == base) route.parport = p.number;
    }
    routes_.push_back(route);
  }
  // The ATA channels a kernel driver drives stay its own: their disks are
  // identified through the kernel (SG_IO) instead, unless the user allows
  // the ports.
  kernel_ata_channels_ = system_.kernel_ata_channels();
  ranges_ = PortRanges::defaults(lpt_table_, kernel_ata_channels_);
  if (!config.ports.empty()) add_or_refuse(ranges_, config.ports);
  secure_ = system_.secure_execution();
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

void HostAccess::add_administrator_ports() {
  const TrustedFile file = system_.administrator_ports();
  if (!file.refused.empty()) {
    administrator_ports_ = "refused (" + file.refused + "): only the defaults";
    return;
  }
  if (!file.text) {
    administrator_ports_ = std::string("none (no ") + kAdministratorPorts + ")";
    return;
  }
  PortRanges listed;
  if (const auto problem = listed.add_listing(*file.text)) {
    administrator_ports_ = std::string("refused (") + kAdministratorPorts + ": " + *problem + "): only the defaults";
    return;
  }
  if (listed.all()) ranges_.allow_all();
  for (const PortSpan& span : listed.spans()) ranges_.add(span);
  administrator_ports_ = listed.describe() + " (" + kAdministratorPorts + ")";
}

void HostAccess::keep_to_ioperm() {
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

void HostAccess::refuse_beyond_allowed(const std::string& asked_text) {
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
      "only the default ports and those the administrator lists in " + kAdministratorPorts +
      " (run it as root to name others)" + file_refused + above);
}

HostAccess::~HostAccess() {
  for (ParallelRoute& route : routes_) {
    if (route.through_ppdev()) system_.parport_close(route.handle);
  }
}

std::optional<HostAccess::Refusal> HostAccess::start() {
  // The kernel's parallel ports go through ppdev wherever the process may
  // open them, privileged or not: the kernel's driver then knows who holds
  // the port.
  bool any_ppdev = false;
  bool any_parport = false;
  for (ParallelRoute& route : routes_) {
    if (!route.parport) continue;
    any_parport = true;
    if (!route.through_ppdev()) {
      const int handle = system_.parport_open(*route.parport);
      route.handle = handle >= 0 ? handle : -1;
      route.open_error = handle >= 0 ? 0 : -handle;
    }
    any_ppdev = any_ppdev || route.through_ppdev();
  }
  t_privileged_for = 0;  // asked anew: the start is where a refusal is told
  if (!ppdev_only_ && ensure_thread_privilege()) {
    started_ = true;
    return std::nullopt;
  }
  const int error = errno;
  if (any_ppdev) {
    // No I/O privilege: the ppdev ports alone are reachable.
    PortRanges reachable;
    for (const ParallelRoute& route : routes_) {
      if (route.through_ppdev()) {
        reachable.add(PortSpan{route.base, static_cast<std::uint16_t>(route.base + HostParallelPort::kPortCount - 1)});
      }
    }
    ranges_ = std::move(reachable);
    ppdev_only_ = true;
    started_ = true;
    return std::nullopt;
  }
  if (error == EPERM || error == EACCES) {
    return Refusal{win32::ERROR_PRIVILEGE_NOT_HELD,
                   std::string("the process may not use I/O ports: run it as root, or give the program the "
                               "capability (sudo setcap cap_sys_rawio+ep PROGRAM)") +
                       (any_parport ? ", or join group lp for the parallel ports (ppdev)" : "")};
  }
  return Refusal{win32::ERROR_NOT_SUPPORTED,
                 std::string("this kernel gives no access to I/O ports (") + (needs_iopl_ ? "iopl" : "ioperm") +
                     ": " + std::strerror(error) + ")"};
}

bool HostAccess::allows_ports(std::uint16_t port, unsigned count) const { return ranges_.allows(port, count); }

HostAccess::OtherDrive HostAccess::identify_other_drive(std::size_t n, std::span<std::uint8_t> block) {
  const std::vector<std::string> disks = system_.kernel_ata_disks();
  if (n >= disks.size()) return OtherDrive::absent;
  return system_.ata_identify(disks[n], block) == 0 ? OtherDrive::identified : OtherDrive::refused;
}

const ParallelRoute* HostAccess::ppdev_route_of(std::uint16_t port, unsigned width) const noexcept {
  for (const ParallelRoute& route : routes_) {
    if (route.through_ppdev() && port >= route.base && port - route.base + width <= HostParallelPort::kPortCount) {
      return &route;
    }
  }
  return nullptr;
}

std::uint8_t HostAccess::ppdev_read(const ParallelRoute& route, std::uint16_t offset) noexcept {
  std::uint8_t value = 0xFF;
  return system_.parport_read(route.handle, HostParallelPort::register_at(offset), value) == 0 ? value : 0xFF;
}

bool HostAccess::ppdev_write(const ParallelRoute& route, std::uint16_t offset, std::uint8_t value) noexcept {
  return offset == 1 || system_.parport_write(route.handle, HostParallelPort::register_at(offset), value) == 0;
}

bool HostAccess::ensure_thread_privilege() noexcept {
  if (ppdev_only_) return false;
  if (t_privileged_for == id_) return true;
  int error = 0;
  if (needs_iopl_) {
    error = system_.iopl3();
  } else {
    for (const PortSpan& span : ranges_.spans()) {
      if ((error = system_.ioperm(span.first, span.count())) != 0) break;
    }
  }
  if (error != 0) {
    errno = error;
    return false;
  }
  t_privileged_for = id_;
  return true;
}

}  // namespace detail

HostPlatform::HostPlatform(const HostConfig& config)
    : detail::HostAccess(config), emulated::EmulatedPlatform(machine_config(config, lpt_table_)) {
  machine::PhysicalMemory& memory = pc().memory();
  if (bios_data_area_) {
    for (std::uint32_t i = 0; i < bda::kSize; ++i) memory.write8(bda::kBase + i, (*bios_data_area_)[i]);
  }
  machine::set_lpt_table(memory, lpt_table_);
  auto& access = static_cast<detail::HostAccess&>(*this);
  for (const ParallelRoute& route : routes_) {
    pc().add_device({route.base, HostParallelPort::kPortCount, Width::byte},
                    std::make_unique<HostParallelPort>(system_, access, route));
  }
  // The other allowed ports, in runs between the parallel ports; a bus range
  // holds at most 0xFFFF ports.
  const auto attach_raw = [&](std::uint32_t first, std::uint32_t last) {
    while (first <= last) {
      const std::uint32_t count = std::min<std::uint32_t>(last - first + 1, 0xFFFF);
      pc().add_device({static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(count), Width::dword},
                      std::make_unique<HostPorts>(system_, access, static_cast<std::uint16_t>(first)));
      first += count;
    }
  };
  for (const PortSpan& span : ranges_.all() ? std::vector<PortSpan>{{0x0000, 0xFFFF}} : ranges_.spans()) {
    std::uint32_t first = span.first;
    for (std::uint32_t port = span.first; port <= span.last; ++port) {
      if (pc().bus().device_at(static_cast<std::uint16_t>(port)) == nullptr) continue;
      if (port > first) attach_raw(first, port - 1);
      first = port + 1;
    }
    if (first <= span.last) attach_raw(first, span.last);
  }
  windows().set_driver_access(static_cast<detail::HostAccess*>(this));
}

HostPlatform::~HostPlatform() { windows().set_driver_access(nullptr); }

bool HostPlatform::perform_trapped(platform::TrappedPortInstruction& t) {
  if (!started_ || !ranges_.allows(t.port, t.width)) return false;
  if (const ParallelRoute* route = ppdev_route_of(t.port, t.width)) {
    // Registers the driver reaches through ppdev: the instruction goes there
    // too, a byte at a time as the driver's port bus splits a wider access
    // (a process with only ppdev has no privilege to fall back on).
    const auto offset = static_cast<std::uint16_t>(t.port - route->base);
    platform::perform(
        t,
        [&](std::uint16_t, unsigned width) -> std::uint32_t {
          std::uint32_t value = 0;
          for (unsigned i = 0; i < width; ++i) {
            value |= std::uint32_t{ppdev_read(*route, static_cast<std::uint16_t>(offset + i))} << (8 * i);
          }
          return value;
        },
        [&](std::uint16_t, unsigned width, std::uint32_t value) {
          for (unsigned i = 0; i < width; ++i) {
            ppdev_write(*route, static_cast<std::uint16_t>(offset + i), static_cast<std::uint8_t>(value >> (8 * i)));
          }
        });
    return true;
  }
  if (!ensure_thread_privilege()) return false;
  platform::perform(
      t, [this](std::uint16_t port, unsigned width) { return system_.in(port, width); },
      [this](std::uint16_t port, unsigned width, std::uint32_t value) { system_.out(port, width, value); });
  return true;
}

std::string HostPlatform::describe(const ParallelRoute& route) {
  const std::string port = base::hex(route.base, 3);
  if (route.through_ppdev()) return port + ": ppdev, /dev/parport" + std::to_string(*route.parport);
  if (route.parport && route.open_error != 0) {
    return port + ": port instructions (/dev/parport" + std::to_string(*route.parport) + ": " +
           std::strerror(route.open_error) + ")";
  }
  return port + ": port instructions";
}

std::string HostPlatform::privilege() const {
  if (!started_) return "none yet: the driver takes it when it starts";
  if (ppdev_only_) return "no I/O privilege: only the parallel ports reached through ppdev (" + ranges_.describe() + ")";
  if (needs_iopl_) {
    return "iopl 3: every port is open to this process's own instructions (a range above 0x3FF was allowed; "
           "the driver still keeps to " + ranges_.describe() + ")";
  }
  return "ioperm for " + ranges_.describe();
}

}  // namespace korlix::host
