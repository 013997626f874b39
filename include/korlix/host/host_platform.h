// The host platform: the component's link story as on the emulated platform
// (a Windows inside the process, with its service database, driver file and
// rights), but the KORLIXHW driver's core serves its requests on the machine
// the process runs on (see host_hardware.h), through Linux's I/O privilege and
// ppdev.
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
// The driver's stop (CloseDriver stopping the service, or the platform's
// end) releases the ppdev claims, gives the privilege back in the thread
// that stops it, and the trap performs nothing from then on. A parallel
// port another program or the kernel's printer driver holds when the driver
// starts is not waited for: requests that touch it fail with ERROR_BUSY.
//
// Ports are real hardware: a wrong write can reset the machine (0xCF9, the
// 8042's 0xFE), stop its disks (an ATA command under the kernel's own
// driver), change the clock, or leave a device the kernel drives in a state
// it does not expect. Add ranges only for hardware you know.
#pragma once

#include <string>

#include <korlix/host/host_hardware.h>
#include <korlix/in_process/in_process_platform.h>

namespace korlix::host {

namespace detail {
// The machine, learnt before the board is built (the board needs its LPT
// table): a base of HostPlatform so that it exists first.
struct HostHardwareBase {
  explicit HostHardwareBase(const HostConfig& config) : hardware(config) {}
  HostHardware hardware;
};
}  // namespace detail

class HostPlatform final : private detail::HostHardwareBase, public in_process::InProcessPlatform {
 public:
  // Throws std::invalid_argument when `config.ports` or `config.caller_ports`
  // is not understood, or the caller asks for ports secure-execution mode
  // does not give.
  explicit HostPlatform(const HostConfig& config = {});
  ~HostPlatform() override;

  const char* name() const noexcept override { return "host"; }
  // A port instruction of the direct path faulted: see
  // HostHardware::perform_trapped.
  bool perform_trapped(platform::TrappedPortInstruction& instruction) override {
    return hardware.perform_trapped(instruction);
  }

  // What the driver drives, and how (see host_hardware.h).
  const HostHardware& host() const noexcept { return hardware; }
  const PortRanges& allowed_ports() const noexcept { return hardware.allowed_ports(); }
  LptSource lpt_source() const noexcept { return hardware.lpt_source(); }
  const std::vector<std::uint16_t>& kernel_ata_channels() const noexcept { return hardware.kernel_ata_channels(); }
  const machine::LptTable& host_lpt_table() const noexcept { return hardware.lpt_table(); }
  bool driver_privileged() const noexcept { return hardware.running(); }
  bool secure_execution() const noexcept { return hardware.secure_execution(); }
  const std::string& administrator_ports() const noexcept { return hardware.administrator_ports(); }
  const std::string& left_out() const noexcept { return hardware.left_out(); }
  std::string privilege() const { return hardware.privilege(); }
  const std::vector<ParallelRoute>& parallel_routes() const noexcept { return hardware.parallel_routes(); }
  static std::string describe(const ParallelRoute& route) { return HostHardware::describe(route); }
  bool time_bare_writes(std::uint16_t port, std::span<const std::uint8_t> values, std::span<double> us) noexcept {
    return hardware.time_bare_writes(port, values, us);
  }
};

// The host platform a program gets without setup when KORLIX_PLATFORM=host
// (its ports from KORLIX_HOST_PORTS; neither variable is taken in
// secure-execution mode), if it has been created; null otherwise.
HostPlatform* default_platform() noexcept;

// That default host platform, created once on the first call, opening
// `caller_ports` (KORLIX_HOST_PORTS's form; null: none) besides the
// defaults as far as the administrator's rules allow; throws when the
// system refuses it.
HostPlatform& create_default(const char* caller_ports);

}  // namespace korlix::host
