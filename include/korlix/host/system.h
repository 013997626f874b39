// What the host platform asks of Linux: I/O privilege, the port instructions
// themselves, the first megabyte of physical memory and the kernel's list of
// parallel ports. One interface, so that tests can stand in for a machine
// they must not touch; linux_system() is the real one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korlix::host {

class System {
 public:
  virtual ~System() = default;

  // ioperm(2) for [from, from + count) in the calling thread; 0 or an errno.
  virtual int ioperm(std::uint16_t from, std::uint32_t count) = 0;
  // iopl(2) level 3 in the calling thread (every port); 0 or an errno.
  virtual int iopl3() = 0;

  // One port access of 1, 2 or 4 bytes; the caller holds the privilege.
  virtual std::uint32_t in(std::uint16_t port, unsigned width) = 0;
  virtual void out(std::uint16_t port, unsigned width, std::uint32_t value) = 0;

  // Reads physical memory (/dev/mem) into `into`; an errno when it cannot.
  virtual int read_physical(std::uint32_t address, std::span<std::uint8_t> into) = 0;
  // The base addresses of the parallel ports the kernel knows
  // (/proc/sys/dev/parport/*/base-addr), in the kernel's order.
  virtual std::vector<std::uint16_t> kernel_parallel_ports() = 0;

 protected:
  System() = default;
  System(const System&) = default;
  System& operator=(const System&) = default;
};

// The machine the process runs on (x86 Linux); process-wide, never null.
System& linux_system();

}  // namespace korlix::host
