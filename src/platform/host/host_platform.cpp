#include <korlix/host/platform.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <korlix/base/little_endian.h>

#include <korlix/platform/trapped_instruction.h>

#include "host_ports.h"

namespace korlix::host {
namespace {

using machine::Width;
namespace bda = machine::bios_data_area;

std::atomic<std::uint64_t> g_next_id{1};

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
  const bool bios_lists_one = from_bios != machine::LptTable{};
  if (bios_lists_one) {
    lpt_source_ = LptSource::bios_data_area;
    lpt_table_ = from_bios;
  } else if (const std::vector<std::uint16_t> kernel = system_.kernel_parallel_ports(); !kernel.empty()) {
    lpt_source_ = LptSource::kernel;
    for (std::size_t i = 0; i < lpt_table_.size() && i < kernel.size(); ++i) lpt_table_[i] = kernel[i];
  } else if (bios_data_area_) {
    lpt_source_ = LptSource::bios_data_area;  // read, and it lists no port
  }
  ranges_ = PortRanges::defaults(lpt_table_);
  if (!config.ports.empty()) {
    if (const auto problem = ranges_.add(config.ports)) throw std::invalid_argument("ports to allow: " + *problem);
  }
  needs_iopl_ = ranges_.all();
  for (const PortSpan& span : ranges_.spans()) needs_iopl_ = needs_iopl_ || span.last >= 0x400;
}

std::optional<HostAccess::Refusal> HostAccess::start() {
  t_privileged_for = 0;  // asked anew: the start is where a refusal is told
  if (ensure_thread_privilege()) {
    started_ = true;
    return std::nullopt;
  }
  const int error = errno;
  if (error == EPERM || error == EACCES) {
    return Refusal{win32::ERROR_PRIVILEGE_NOT_HELD,
                   "the process may not use I/O ports: run it as root, or give the program the capability "
                   "(sudo setcap cap_sys_rawio+ep PROGRAM)"};
  }
  return Refusal{win32::ERROR_NOT_SUPPORTED,
                 std::string("this kernel gives no access to I/O ports (") + (needs_iopl_ ? "iopl" : "ioperm") +
                     ": " + std::strerror(error) + ")"};
}

bool HostAccess::allows_ports(std::uint16_t port, unsigned count) const { return ranges_.allows(port, count); }

bool HostAccess::ensure_thread_privilege() noexcept {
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
  for (const PortSpan& span : ranges_.all() ? std::vector<PortSpan>{{0x0000, 0xFFFF}} : ranges_.spans()) {
    // A bus range holds at most 0xFFFF ports.
    for (std::uint32_t first = span.first; first <= span.last; first += 0xFFFF) {
      const std::uint32_t count = std::min<std::uint32_t>(span.last - first + 1, 0xFFFF);
      pc().add_device({static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(count), Width::dword},
                      std::make_unique<HostPorts>(system_, static_cast<detail::HostAccess&>(*this), static_cast<std::uint16_t>(first)));
    }
  }
  windows().set_driver_access(static_cast<detail::HostAccess*>(this));
}

HostPlatform::~HostPlatform() { windows().set_driver_access(nullptr); }

bool HostPlatform::perform_trapped(platform::TrappedPortInstruction& t) {
  if (!started_ || !ranges_.allows(t.port, t.width) || !ensure_thread_privilege()) return false;
  platform::perform(
      t, [this](std::uint16_t port, unsigned width) { return system_.in(port, width); },
      [this](std::uint16_t port, unsigned width, std::uint32_t value) { system_.out(port, width, value); });
  return true;
}

std::string HostPlatform::privilege() const {
  if (!started_) return "none yet: the driver takes it when it starts";
  if (needs_iopl_) {
    return "iopl 3: every port is open to this process's own instructions (a range above 0x3FF was allowed; "
           "the driver still keeps to " + ranges_.describe() + ")";
  }
  return "ioperm for " + ranges_.describe();
}

}  // namespace korlix::host
