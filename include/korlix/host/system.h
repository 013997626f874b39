// What the host platform asks of Linux: I/O privilege, the port instructions
// themselves, the first megabyte of physical memory, the kernel's parallel
// ports (and ppdev to reach them without privilege) and its ATA disks. One interface, so that tests can stand in for a machine
// they must not touch; linux_system() is the real one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korlix::host {

// Where the administrator lists the ports that programs given a capability
// (or setuid) may touch besides the defaults, in the syntax of --ports:
// ranges separated by commas, white space or new lines, # to the end of a
// line a comment.
inline constexpr const char* kAdministratorPorts = "/etc/korlix/ports";

// A file only root can have written: its text, or why it is not taken. An
// absent file has neither.
struct TrustedFile {
  std::optional<std::string> text;
  std::string refused;
};

// Reads `path` when it is a regular file of at most 64 KiB that root owns,
// in a directory root owns, neither writable by group or others: anybody
// else who could write either could widen what a privileged program touches.
TrustedFile read_trusted_file(const char* path);

class System {
 public:
  virtual ~System() = default;

  // ioperm(2) for [from, from + count) in the calling thread, granted or
  // given back; 0 or an errno.
  virtual int ioperm(std::uint16_t from, std::uint32_t count, bool on) = 0;
  // iopl(2) in the calling thread: level 3 (every port) or 0; 0 or an errno.
  virtual int iopl(int level) = 0;

  // One port access of 1, 2 or 4 bytes; the caller holds the privilege.
  virtual std::uint32_t in(std::uint16_t port, unsigned width) = 0;
  virtual void out(std::uint16_t port, unsigned width, std::uint32_t value) = 0;

  // Reads physical memory (/dev/mem) into `into`; an errno when it cannot.
  virtual int read_physical(std::uint32_t address, std::span<std::uint8_t> into) = 0;

  // A parallel port the kernel drives: parportN at `base`.
  struct KernelParport {
    unsigned number = 0;
    std::uint16_t base = 0;
    bool operator==(const KernelParport&) const = default;
  };
  // The kernel's parallel ports (/proc/sys/dev/parport/*/base-addr), in
  // its order.
  virtual std::vector<KernelParport> kernel_parallel_ports() = 0;

  // A parallel port the firmware describes (ACPI or PnP BIOS, as the
  // kernel's PnP layer lists it in /sys/bus/pnp/devices, readable by
  // anyone): its base, and its extended registers' base where it has them
  // (0: none).
  struct FirmwareParport {
    std::uint16_t base = 0;
    std::uint16_t extended = 0;
    bool operator==(const FirmwareParport&) const = default;
  };
  // The firmware's parallel ports, in its order.
  virtual std::vector<FirmwareParport> firmware_parallel_ports() = 0;

  // A parallel function on the PCI bus (class 0x0701), as sysfs lists it:
  // its first I/O range (the standard registers), its second (the
  // extended ones, the ECR at +2; 0: none), its place and its IDs.
  struct PciParport {
    std::uint16_t base = 0;
    std::uint16_t extended = 0;
    std::uint8_t bus = 0;
    std::uint8_t device = 0;
    std::uint8_t function = 0;
    std::uint16_t vendor = 0;
    std::uint16_t device_id = 0;
    bool operator==(const PciParport&) const = default;
  };
  // The PCI parallel cards, in bus order.
  virtual std::vector<PciParport> pci_parallel_ports() = 0;

  // ppdev: /dev/parportN opened and claimed for this process; a handle
  // (>= 0) or minus an errno. A port that another driver or program holds
  // is not waited for (the kernel would wait holding a lock every ppdev user
  // needs, its holder too): -EBUSY, with `holder` set to the holder's name
  // as the kernel gives it ("lp0", "ppdev0"), where it can be known. A
  // claim that meets a holder nobody saw coming waits at most
  // kParportClaimWaitMs. Reads and writes give 0 or an errno; the close
  // releases the claim.
  enum class ParportRegister : std::uint8_t { data, status, control };
  static constexpr unsigned kParportClaimWaitMs = 200;
  virtual int parport_open(unsigned number, std::string& holder) = 0;
  virtual int parport_read(int handle, ParportRegister reg, std::uint8_t& value) = 0;
  virtual int parport_write(int handle, ParportRegister reg, std::uint8_t value) = 0;
  virtual void parport_close(int handle) = 0;

  // The ATA disks the kernel drives (/dev/sda, ...), in name order, and one
  // disk's IDENTIFY DEVICE block through the SCSI generic ATA PASS-THROUGH
  // (as hdparm -I asks); 0 or an errno.
  virtual std::vector<std::string> kernel_ata_disks() = 0;
  // The legacy ATA channels a kernel driver drives, by their command block
  // (0x1F0 primary, 0x170 secondary): those of a PCI IDE controller in
  // compatibility mode with a driver bound to it.
  virtual std::vector<std::uint16_t> kernel_ata_channels() = 0;
  virtual int ata_identify(const std::string& device, std::span<std::uint8_t> block) = 0;

  // Whether the kernel is locked down (Secure Boot's lockdown,
  // /sys/kernel/security/lockdown "integrity" or "confidentiality"): then
  // ioperm and iopl are refused even to root.
  virtual bool locked_down() = 0;
  // Whether the process acts for root: its effective user is 0, and it does
  // not run in secure-execution mode (a setuid-root program run by another
  // user acts for that user).
  virtual bool acts_for_root() = 0;
  // Whether the process runs in secure-execution mode (a file capability,
  // setuid or setgid, run by a user other than root): see
  // platform::secure_execution().
  virtual bool secure_execution() = 0;
  // The ports the machine's administrator allows programs that run in
  // secure-execution mode (kAdministratorPorts), as read_trusted_file reads
  // it.
  virtual TrustedFile administrator_ports() = 0;

 protected:
  System() = default;
  System(const System&) = default;
  System& operator=(const System&) = default;
};

// The parallel port one PnP device of the kernel describes: `ids`, its id
// file (one id a line: PNP0400 a standard port, PNP0401 an ECP one), and
// `resources`, its resources file ("io 0x378-0x37a", "io 0x778-0x77a",
// "irq 7", ...); none when it is no parallel port or has no I/O range.
std::optional<System::FirmwareParport> pnp_parallel_port(std::string_view ids, std::string_view resources);

// The machine the process runs on (x86 Linux); process-wide, never null.
System& linux_system();

}  // namespace korlix::host
