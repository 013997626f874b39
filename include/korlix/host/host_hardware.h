// The machine the process runs on, as the KORLIXHW driver's core sees it:
// all of the host's policy in one place. Which ports may be touched (the
// defaults, the program's own, its user's, the administrator's file in
// secure-execution mode), how each is reached (ppdev for the parallel ports
// the kernel drives, port instructions under ioperm/iopl for the rest),
// the BIOS data area the map request shows, and the disks identified
// through the kernel.
//
// The driver's start claims the ppdev ports and makes sure the kernel gives
// the I/O privilege; its stop releases the claims and closes their
// descriptors. No thread holds the privilege between accesses: a thread
// takes it, with its signals held off, for the accesses of one request or
// one trapped instruction and gives it back before that returns. So none
// holds it after the stop, and no child process (fork, posix_spawn,
// system, vfork, all of which copy the calling thread's) starts with it. A
// port access the kernel refuses fails the request with its error; nothing
// is made up.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <korlix/host/port_ranges.h>
#include <korlix/host/system.h>
#include <korlix/in_process/board_mappings.h>
#include <korlix/korlixhw/hardware.h>
#include <korlix/machine/bios_data_area.h>
#include <korlix/machine/clock.h>
#include <korlix/machine/journal.h>
#include <korlix/machine/windows/emulated_windows.h>
#include <korlix/platform/backend.h>

namespace korlix::host {

struct HostConfig {
  // The Windows the component sees in the process. A driver "running" from
  // the start is taken as installed: the privilege comes with its start.
  machine::WindowsConfig windows;
  // Ports the program itself adds to the defaults, as PortRanges::add takes
  // them ("all" opens every port); empty: the defaults alone. Taken in
  // secure-execution mode too: never put here what the program's user
  // typed (that is `caller_ports`).
  std::string ports;
  // Ports the person who runs the program asks for (its command line,
  // KORLIX_HOST_PORTS), in the same syntax. Added as `ports` are, except in
  // secure-execution mode (the program has a file capability, or is setuid
  // or setgid, and the user is not root): there only the defaults and the
  // ports the administrator lists in kAdministratorPorts are taken, and
  // asking for any other is refused (std::invalid_argument), so that
  // whoever runs a privileged program cannot widen what it touches.
  std::string caller_ports;
  std::size_t journal_capacity = machine::Journal::kDefaultCapacity;
  // The machine; null: the one the process runs on.
  System* system = nullptr;
  // Real hardware runs in real time; a test on a fake machine may let Sleep
  // and the driver's delays pass at once on a virtual clock.
  bool real_time = true;
};

// Where the LPT table the driver maps came from.
enum class LptSource : std::uint8_t {
  bios_data_area,  // physical 0x408, read through /dev/mem
  firmware,        // the BIOS table unread or empty; what ACPI or PnP describes
  kernel,          // neither: the kernel's parport bases
  pci_bus,         // neither: the parallel cards sysfs lists on the PCI bus
  none,            // neither could be read: the map request fails
};

const char* describe(LptSource source) noexcept;

// A claim on a kernel parallel port through ppdev: released, and its
// descriptor closed, when it goes.
class ParportClaim {
 public:
  ParportClaim() = default;
  ParportClaim(System& system, int handle) noexcept : system_(&system), handle_(handle) {}
  ParportClaim(ParportClaim&& other) noexcept : system_(other.system_), handle_(other.handle_) { other.handle_ = -1; }
  ParportClaim& operator=(ParportClaim&& other) noexcept;
  ~ParportClaim() { reset(); }
  ParportClaim(const ParportClaim&) = delete;
  ParportClaim& operator=(const ParportClaim&) = delete;

  void reset() noexcept;
  int handle() const noexcept { return handle_; }
  bool held() const noexcept { return handle_ >= 0; }

 private:
  System* system_ = nullptr;
  int handle_ = -1;
};

// How the driver reaches one parallel port of the LPT table.
struct ParallelRoute {
  static constexpr std::uint16_t kPortCount = 3;  // data, status, control

  std::uint16_t base = 0;
  std::uint16_t extended = 0;       // its extended registers' base, where the firmware gives one
  std::optional<unsigned> parport;  // the kernel's parportN at this base
  std::uint8_t found_in = korlixhw::found_in::kFirmwareTable;  // protocol.h's found_in
  std::optional<System::PciParport> pci;  // the card it is on, where sysfs lists one
  // From the driver's start to its stop: the claim through ppdev, or why
  // there is none (an errno; EBUSY: `holder` had it, where it is known).
  ParportClaim claim;
  int open_error = 0;
  std::string holder;

  bool through_ppdev() const noexcept { return claim.held(); }
  // Held by another driver or program when the driver started: reached by
  // no way at all, so that nothing interleaves with its owner.
  bool in_use_elsewhere() const noexcept;
  // What the user can do about the open's failure (lp holds it, the
  // device is not theirs, no ppdev), or null.
  const char* remedy() const noexcept;
  // Who held it, in words ("lp0", or that it is not known).
  const char* held_by() const noexcept { return holder.empty() ? "another driver or program" : holder.c_str(); }
  bool covers(std::uint16_t port) const noexcept { return port >= base && port - base < kPortCount; }
};

class HostHardware final : public korlixhw::Hardware {
 public:
  // The privilege one thread holds for one request or trapped instruction.
  class Window;

  // Learns the machine: the LPT table, the kernel's parallel ports and ATA
  // channels, the ports allowed. Throws std::invalid_argument when
  // `config.ports` or `config.caller_ports` is not understood, or the caller
  // asks for ports secure-execution mode does not give.
  explicit HostHardware(const HostConfig& config);
  ~HostHardware();
  HostHardware(const HostHardware&) = delete;
  HostHardware& operator=(const HostHardware&) = delete;

  // The board's memory (holding the BIOS data area's copy) and clock; set
  // once, before the driver can start.
  void use_board(machine::PhysicalMemory& memory, machine::Clock& clock);

  korlixhw::Status start() noexcept override;
  void stop() noexcept override;
  // One request, within a window of the calling thread's privilege.
  void bracket(korlixhw::Hardware::Request request, void* context) noexcept override;
  bool allows(std::uint16_t port, unsigned count) const noexcept override;
  korlixhw::Status in(std::uint16_t port, unsigned width, std::uint32_t& value) noexcept override;
  korlixhw::Status out(std::uint16_t port, unsigned width, std::uint32_t value) noexcept override;
  korlixhw::Status stall_us(std::uint32_t microseconds) noexcept override;
  std::uint64_t now_us() noexcept override { return clock_->now_us(); }
  korlixhw::Status map(std::uint32_t physical, std::uint32_t length, const korlixhw::LptWords& table,
                       korlixhw::Mapping& mapping) noexcept override;
  korlixhw::LptWords lpt_table() noexcept override { return {lpt_table_[0], lpt_table_[1], lpt_table_[2]}; }
  void unmap(const korlixhw::Mapping& mapping) noexcept override { mappings_->unmap(mapping); }
  korlixhw::OtherDrive identify_other(unsigned n, std::span<std::uint8_t> block) noexcept override;
  const char* failure_detail() const noexcept override { return detail_[0] != '\0' ? detail_.data() : nullptr; }
  // The ports of the LPT table.
  std::size_t parallel_ports(std::span<korlixhw::ParallelPortFound> into) noexcept override;

  // A port instruction of the direct path that faulted: the thread lacks
  // the privilege (threads hold their own). Performed while the driver runs
  // and the port is allowed, the same way a request reaches it; declined
  // (the fault goes on) otherwise, and when the machine refuses the access.
  // No lock, no allocation: this runs in the fault handler.
  bool perform_trapped(platform::TrappedPortInstruction& instruction) noexcept;

  const PortRanges& allowed_ports() const noexcept { return ranges_; }
  LptSource lpt_source() const noexcept { return lpt_source_; }
  const machine::LptTable& lpt_table() const noexcept { return lpt_table_; }
  const std::optional<std::array<std::uint8_t, machine::bios_data_area::kSize>>& bios_data_area() const noexcept {
    return bios_data_area_;
  }
  // The legacy ATA channels (0x1F0, 0x170) a kernel driver drives, left out
  // of the default ports.
  const std::vector<std::uint16_t>& kernel_ata_channels() const noexcept { return kernel_ata_channels_; }
  // The driver has started and not stopped.
  bool running() const noexcept { return running_.load(); }
  bool secure_execution() const noexcept { return secure_; }
  // The process acts for root: its callers are administrators, who reach
  // every port allowed here; anyone else reaches the parallel ports and the
  // administrator's list alone.
  bool caller_is_administrator() const noexcept { return administrator_; }
  // The text of the administrator's list (kAdministratorPorts) as read in
  // secure-execution mode, for the driver's core; empty otherwise.
  const std::string& administrator_list() const noexcept { return administrator_list_; }
  // In secure-execution mode, the ports the administrator's file added, or
  // why none were ("none (no /etc/korlix/ports)", "refused (...)"); empty
  // otherwise (the file is not read).
  const std::string& administrator_ports() const noexcept { return administrator_ports_; }
  // In secure-execution mode, the ports the defaults or the administrator's
  // file would have allowed above 0x3FF, left out because only iopl reaches
  // them; empty otherwise.
  const std::string& left_out() const noexcept { return left_out_; }
  // How the driver reaches the ports: "ioperm for ...", "iopl 3 ..." or
  // "ppdev only ...", or that it has none.
  std::string privilege() const;
  // The parallel ports of the LPT table and how each is reached (from the
  // driver's start on).
  const std::vector<ParallelRoute>& parallel_routes() const noexcept { return routes_; }
  // Writes values[i] to `port` one after another the way the driver's
  // requests reach it (a ppdev ioctl, or an OUT under I/O privilege) but
  // without a request around them, timing each in us[i] (microseconds):
  // the bare write `korlix lpt --latency` sets beside the driver's. One
  // write before them, untimed, takes the privilege. False when the port
  // may not be touched or a write failed.
  bool time_bare_writes(std::uint16_t port, std::span<const std::uint8_t> values, std::span<double> us) noexcept;
  static std::string describe(const ParallelRoute& route);

 private:
  void add_administrator_ports();
  void refuse_beyond_allowed(const std::string& asked);
  void keep_to_ioperm();
  korlixhw::Status start_claims_and_privilege();
  // Whether the kernel gives this process the privilege the allowed ports
  // need: taken and given back at once; an errno, 0 when it does (or none
  // is needed).
  int probe_privilege() noexcept;
  // The run of allowed ports around `port` that ioperm grants at once: within
  // its range, cut at the parallel ports that go their own way and at
  // 0x3FF; none when the port goes by no instruction.
  std::optional<PortSpan> run_around(std::uint16_t port) const noexcept;
  // The route of a parallel port the byte `port` belongs to, or null.
  const ParallelRoute* route_of(std::uint16_t port) const noexcept;
  // That route when the byte goes its own way (through ppdev, or nowhere:
  // another holds the port), not as a port instruction; else null.
  const ParallelRoute* route_not_by_instruction(std::uint16_t port) const noexcept;
  // One access of `width` bytes; `quiet`: in the fault handler, no words.
  korlixhw::Status access(std::uint16_t port, unsigned width, std::uint32_t& value, bool write, bool quiet) noexcept;
  korlixhw::Status access_byte(const ParallelRoute& route, std::uint16_t port, std::uint8_t& byte, bool write,
                               bool quiet) noexcept;
  korlixhw::Status fail(korlixhw::Status error, bool quiet, const char* format, ...) noexcept;

  System& system_;
  PortRanges ranges_;  // fixed once built: the trap reads it
  LptSource lpt_source_ = LptSource::none;
  machine::LptTable lpt_table_{};
  std::optional<std::array<std::uint8_t, machine::bios_data_area::kSize>> bios_data_area_;
  std::vector<ParallelRoute> routes_;  // never resized once built: the trap reads it
  std::vector<std::uint16_t> kernel_ata_channels_;
  bool secure_ = false;
  bool administrator_ = false;
  std::string administrator_list_;
  std::string administrator_ports_;
  std::string left_out_;
  bool needs_iopl_ = false;
  bool ppdev_only_ = false;  // no I/O privilege at the start: only the ppdev ports
  int owner_ = 0;            // the process that started the driver
  bool locked_down_ = false;  // the start found the kernel locked down
  bool started_once_ = false;
  // Told to the trap: set last at the start, cleared first at the stop; the
  // stop waits for the traps that saw it set before it changes anything.
  std::atomic<bool> running_{false};
  std::atomic<unsigned> trap_users_{0};
  machine::Clock* clock_ = nullptr;
  std::optional<in_process::BoardMappings> mappings_;
  std::array<char, 512> detail_{};
};

}  // namespace korlix::host
