// The host platform: the component's link story as on the emulated platform
// (an emulated Windows inside the process, with its service database, driver
// file and rights), but the KORLIXHW driver serves its requests on the
// machine the process runs on, through Linux's I/O privilege.
//
//   korlix::host::HostPlatform host;               // or KORLIX_PLATFORM=host
//   korlix::platform::ScopedBackend use(host);
//   auto* k = new Port_32::TKorlix(nullptr);       // OpenDriver starts the driver
//
// Parallel ports the kernel drives (parport_pc) go through ppdev where the
// process may open /dev/parportN (group lp on Debian): pins and printing then
// work for an ordinary user, and where the process has no I/O privilege those
// ports alone are reachable.
//
// What it touches. The driver reaches only the ports a PC's devices that the
// component knows sit at (the parallel ports of the LPT table, the 8042 at
// 0x60/0x64, CMOS at 0x70-0x71, both ATA channels and their control ports)
// and those a user adds; any other request fails with ERROR_ACCESS_DENIED
// and touches nothing. The driver's start gets the privilege: ioperm(2) for
// exactly those ports below 0x400, which is also all the component's direct
// path may execute (an instruction outside faults, as on Windows without I/O
// permission). A range above 0x3FF, or "all", needs iopl(2), which opens
// every port to the process's own instructions; in secure-execution mode
// iopl is never taken, and ports above 0x3FF are left out. Starting needs
// root or CAP_SYS_RAWIO; without it the start fails with
// ERROR_PRIVILEGE_NOT_HELD and OpenDriver returns False.
//
// Ports are real hardware: a wrong write can reset the machine (0xCF9, the
// 8042's 0xFE), stop its disks (an ATA command under the kernel's own
// driver), change the clock, or leave a device the kernel drives in a state
// it does not expect. Add ranges only for hardware you know.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <korlix/emulated/platform.h>
#include <korlix/host/port_ranges.h>
#include <korlix/host/system.h>
#include <korlix/machine/driver/korlixhw.h>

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
  kernel,          // the BIOS lists none; the kernel's parport bases
  none,            // neither could be read: the map request fails
};

const char* describe(LptSource source) noexcept;

// How the driver reaches one parallel port of the LPT table.
struct ParallelRoute {
  std::uint16_t base = 0;
  std::optional<unsigned> parport;  // the kernel's parportN at this base
  int handle = -1;                  // ppdev, opened and claimed at the driver's start
  int open_error = 0;               // why it could not be opened, when it was tried

  bool through_ppdev() const noexcept { return handle >= 0; }
};

namespace detail {
// What the platform learns of the machine before the board is built, and the
// driver's access to it. A base of HostPlatform so that it exists first.
class HostAccess : public machine::korlixhw::Access {
 public:
  explicit HostAccess(const HostConfig& config);
  ~HostAccess() override;
  HostAccess(const HostAccess&) = delete;
  HostAccess& operator=(const HostAccess&) = delete;

  std::optional<Refusal> start() override;
  bool allows_ports(std::uint16_t port, unsigned count) const override;
  bool allows_map() const override { return lpt_source_ != LptSource::none; }
  // The kernel's ATA disks, through SG_IO, where the machine has no legacy
  // channel.
  OtherDrive identify_other_drive(std::size_t n, std::span<std::uint8_t> block) override;

  // Takes the privilege in the calling thread (each thread has its own);
  // false when the kernel refuses it. Allocates nothing.
  bool ensure_thread_privilege() noexcept;

  // One register (0 data, 1 status, 2 control) of a port reached through
  // ppdev. A read the kernel refuses gives 0xFF, as a port nobody answers; a
  // write it refuses gives false. The status register has no latch: a write
  // to it goes nowhere.
  std::uint8_t ppdev_read(const ParallelRoute& route, std::uint16_t offset) noexcept;
  bool ppdev_write(const ParallelRoute& route, std::uint16_t offset, std::uint8_t value) noexcept;

 protected:
  // Secure-execution mode: the administrator's ports join the defaults
  // (none where the file is refused), and a caller who asks for more is
  // refused.
  void add_administrator_ports();
  void refuse_beyond_allowed(const std::string& asked);
  // Secure-execution mode: the privilege is ioperm alone. iopl would open
  // every port to the process's own instructions, and a program such as
  // korlix runs whatever port instruction its user names (--direct); so the
  // ports above 0x3FF, which only iopl reaches, are left out.
  void keep_to_ioperm();

  System& system_;
  PortRanges ranges_;
  LptSource lpt_source_ = LptSource::none;
  machine::LptTable lpt_table_{};
  std::optional<std::array<std::uint8_t, machine::bios_data_area::kSize>> bios_data_area_;
  // The ppdev route whose registers include all `width` bytes from `port`,
  // or null.
  const ParallelRoute* ppdev_route_of(std::uint16_t port, unsigned width) const noexcept;

  std::vector<ParallelRoute> routes_;
  std::vector<std::uint16_t> kernel_ata_channels_;
  bool secure_ = false;  // secure-execution mode
  std::string administrator_ports_;
  std::string left_out_;  // secure-execution mode: the allowed ports above 0x3FF, left out
  bool started_ = false;
  bool ppdev_only_ = false;  // no I/O privilege: only the ppdev ports
  bool needs_iopl_ = false;
  std::uint64_t id_;  // tells this platform's privilege apart in a thread
};
}  // namespace detail

class HostPlatform final : private detail::HostAccess, public emulated::EmulatedPlatform {
 public:
  // Throws std::invalid_argument when `config.ports` or `config.caller_ports`
  // is not understood, or the caller asks for ports secure-execution mode
  // does not give.
  explicit HostPlatform(const HostConfig& config = {});
  ~HostPlatform() override;

  const char* name() const noexcept override { return "host"; }
  // A port instruction of the direct path faulted: the thread lacks the
  // privilege the driver's start took (threads hold their own). Performed on
  // the machine when the port is allowed and the driver has started;
  // declined (the fault goes on) otherwise. No lock, no allocation: this
  // runs in the fault handler.
  bool perform_trapped(platform::TrappedPortInstruction& instruction) override;

  const PortRanges& allowed_ports() const noexcept { return ranges_; }
  LptSource lpt_source() const noexcept { return lpt_source_; }
  // The legacy ATA channels (0x1F0, 0x170) a kernel driver drives, left out
  // of the default ports.
  const std::vector<std::uint16_t>& kernel_ata_channels() const noexcept { return kernel_ata_channels_; }
  const machine::LptTable& host_lpt_table() const noexcept { return lpt_table_; }
  bool driver_privileged() const noexcept { return started_; }
  // The process runs in secure-execution mode: the caller's environment and
  // ports beyond the defaults are not taken.
  bool secure_execution() const noexcept { return secure_; }
  // In secure-execution mode, the ports the administrator's file added, or
  // why none were ("none (no /etc/korlix/ports)", "refused (...)"); empty
  // otherwise (the file is not read).
  const std::string& administrator_ports() const noexcept { return administrator_ports_; }
  // In secure-execution mode, the ports the defaults or the administrator's
  // file would have allowed above 0x3FF, left out because only iopl reaches
  // them; empty otherwise.
  const std::string& left_out() const noexcept { return left_out_; }
  // How the driver reaches the ports: "ioperm for ...", "iopl 3 ..." or
  // "ppdev only ...".
  std::string privilege() const;
  // The parallel ports of the LPT table and how each is reached: through
  // ppdev where the kernel drives it and the process may open its
  // /dev/parportN (from the driver's start on), else port instructions.
  const std::vector<ParallelRoute>& parallel_routes() const noexcept { return routes_; }
  static std::string describe(const ParallelRoute& route);
};

// The host platform a program gets without setup when KORLIX_PLATFORM=host
// (its ports from KORLIX_HOST_PORTS; neither variable is taken in
// secure-execution mode), if it has been created; null otherwise.
HostPlatform* default_platform() noexcept;

}  // namespace korlix::host
