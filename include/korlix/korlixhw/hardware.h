// What the KORLIXHW driver's core asks of the machine it runs on. Each home
// of the driver answers it its own way: the emulated PC (its port bus, its
// clock, its memory), the Linux host (port instructions under I/O
// privilege, ppdev, /dev/mem, SG_IO) and the Windows kernel (IN/OUT or
// READ_PORT_*, KeStallExecutionProcessor, KeQueryPerformanceCounter, an MDL
// mapped into the requesting process).
//
// Every call that touches the machine can fail, and says so with the Win32
// error the request then fails with: the driver never makes up a value for
// a read that did not happen, nor reports a write that did not happen as
// done. Nothing here allocates or throws; a kernel must be able to answer
// every call.
//
// All functions are inline or pure: the core is built without RTTI, and a
// function of this class defined in it would leave the classes that answer
// it elsewhere without the type information they need.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <korlix/korlixhw/protocol.h>
#include <korlix/win32/types.h>

namespace korlix::korlixhw {

// A Win32 error code; kSuccess (0) when the call did what it was asked.
using Status = std::uint32_t;
inline constexpr Status kSuccess = win32::ERROR_SUCCESS;

// A range of physical memory mapped into the process that asked for it: the
// address it sees, the length, and what the machine needs to undo it.
struct Mapping {
  std::uint64_t address = 0;
  std::uint32_t length = 0;
  std::uint64_t token = 0;
};

// A parallel port of the machine, as its home found it: three registers
// (data, status, control) from `base`, and its extended (ECP) registers
// from `extended` where it has them (0: it has none); where it was found
// (protocol.h's found_in), with the card's place and IDs on a PCI bus and
// the host kernel's parport number (kNoParport: none).
struct ParallelPortFound {
  std::uint16_t base = 0;
  std::uint16_t extended = 0;
  std::uint8_t found_in = found_in::kFirmwareTable;
  std::uint8_t pci_bus = 0;
  std::uint8_t pci_device = 0;
  std::uint8_t pci_function = 0;
  std::uint16_t pci_vendor = 0;
  std::uint16_t pci_device_id = 0;
  std::uint8_t parport = kNoParport;
  bool held_elsewhere = false;  // another driver of the host kernel holds it (Linux's lp)
};
// At most this many parallel ports are told to the core.
inline constexpr std::size_t kMaxParallelPorts = kMaxPortRecords;

// An LPT table: the bases of LPT1 to LPT3 (0: no port there).
using LptWords = std::array<std::uint16_t, 3>;

// A drive the machine reaches other than through the legacy ATA channels
// (behind AHCI, say).
enum class OtherDrive : std::uint8_t { absent, refused, identified };

class Hardware {
 public:
  // Called as the driver loads (DriverEntry) and unloads: what the start
  // takes (privilege, claims on shared ports) the stop gives back. A start
  // that fails says why in failure_detail().
  virtual Status start() noexcept = 0;
  virtual void stop() noexcept = 0;

  // Runs `request(context)`, the whole of one request: a machine that gives
  // the privilege its accesses need only for a while (the Linux host) gives
  // it here, and takes it back before this returns. By default it just runs
  // it.
  using Request = void (*)(void* context) noexcept;
  virtual void bracket(Request request, void* context) noexcept { request(context); }

  // Whether the `count` ports from `port` on may be touched here. The core
  // asks before every access, and before the first command of a list for all
  // of them.
  virtual bool allows(std::uint16_t port, unsigned count) const noexcept = 0;

  // One port access of `width` bytes (1, 2 or 4).
  virtual Status in(std::uint16_t port, unsigned width, std::uint32_t& value) noexcept = 0;
  virtual Status out(std::uint16_t port, unsigned width, std::uint32_t value) noexcept = 0;
  // The string forms (REP INS/OUTS): `data.size() / width` elements of
  // `width` bytes (1 or 2), little-endian, through one port. By default one
  // access at a time; a failure stops the run there.
  virtual Status in_string(std::uint16_t port, unsigned width, std::span<std::uint8_t> data) noexcept {
    for (std::size_t at = 0; at + width <= data.size(); at += width) {
      std::uint32_t value = 0;
      if (const Status status = in(port, width, value); status != kSuccess) return status;
      for (unsigned i = 0; i < width; ++i) data[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return kSuccess;
  }
  virtual Status out_string(std::uint16_t port, unsigned width, std::span<const std::uint8_t> data) noexcept {
    for (std::size_t at = 0; at + width <= data.size(); at += width) {
      std::uint32_t value = 0;
      for (unsigned i = 0; i < width; ++i) value |= std::uint32_t{data[at + i]} << (8 * i);
      if (const Status status = out(port, width, value); status != kSuccess) return status;
    }
    return kSuccess;
  }

  // A run of a command list's byte reads and writes, carried out in order:
  // `elements` are the list's own elements (see protocol.h), each a
  // command::kRead (the byte read goes into its value) or a
  // command::kWrite (its value goes out). `done` says how many were carried
  // out; a failure stops the run at the element that failed. By default one
  // in() or out() each; a machine whose accesses cost less than a call may
  // make them in a loop of its own, as long as each is the access that in()
  // or out() would have made.
  virtual Status byte_run(std::span<std::uint8_t> elements, std::size_t& done) noexcept {
    for (done = 0; (done + 1) * kCommandSize <= elements.size(); ++done) {
      std::uint8_t* const element = &elements[done * kCommandSize];
      const std::uint16_t port = command_port(element);
      if (command_code(element) == command::kRead) {
        std::uint32_t value = 0;
        if (const Status status = in(port, 1, value); status != kSuccess) return status;
        element[1] = static_cast<std::uint8_t>(value);
      } else if (const Status status = out(port, 1, element[1]); status != kSuccess) {
        return status;
      }
    }
    return kSuccess;
  }

  // The parallel ports the machine has, those of its LPT table first and
  // then those found elsewhere (PCI cards in bus order, then the others):
  // how many were written to `into`. Asked once the start has succeeded.
  virtual std::size_t parallel_ports(std::span<ParallelPortFound> into) noexcept {
    (void)into;
    return 0;
  }
  // The firmware's LPT table, entry by entry, as the start found it.
  virtual LptWords lpt_table() noexcept { return {}; }

  // Holds the processor for the given microseconds (a driver's short delay).
  virtual Status stall_us(std::uint32_t microseconds) noexcept = 0;
  // A monotonic clock in microseconds, for polls and timeouts.
  virtual std::uint64_t now_us() noexcept = 0;
  // A poll of `port` is about to repeat every `poll_us` until `until_us` at
  // the latest. Where time is virtual and nothing can change the port before
  // its next event, the machine may move its clock on to just before that
  // event: the polls in between would all read the same. Real time passes
  // by itself; there nothing is done.
  virtual void pass_quiet_polls(std::uint16_t port, std::uint64_t poll_us, std::uint64_t until_us) noexcept {
    (void)port;
    (void)poll_us;
    (void)until_us;
  }

  // Maps into the process that sent the request, below 4 GiB, a page of the
  // driver's own that stands for the BIOS data area's: `length` bytes from
  // `physical`, where the LPT words hold `table` (the driver's view of the
  // machine's ports, not the firmware's). The core has checked the range.
  virtual Status map(std::uint32_t physical, std::uint32_t length, const LptWords& table, Mapping& mapping) noexcept = 0;
  virtual void unmap(const Mapping& mapping) noexcept = 0;

  // The n-th drive the machine reaches another way: its IDENTIFY DEVICE
  // block (512 bytes). Asked only where no legacy channel answers.
  virtual OtherDrive identify_other(unsigned n, std::span<std::uint8_t> block) noexcept {
    (void)n;
    (void)block;
    return OtherDrive::absent;
  }

  // Words on the last call that failed (the start's refusal, a port the
  // kernel holds for another driver), or null: valid until the next call.
  virtual const char* failure_detail() const noexcept { return nullptr; }

 protected:
  constexpr Hardware() noexcept = default;
  Hardware(const Hardware&) = default;
  Hardware& operator=(const Hardware&) = default;
  ~Hardware() = default;
};

}  // namespace korlix::korlixhw
