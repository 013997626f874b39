/*
 * Forwards a parallel port's register accesses from the port bus either to ppdev on the route's
 * handle or to the host's port instructions at the route's base, a byte at a time.
 */
#include "host_parallel_port.h"

namespace korlix::host {

// Offset 0 is data, 1 is status, and every other offset is control.
System::ParportRegister HostParallelPort::register_at(std::uint16_t offset) noexcept {
  return offset == 0 ? System::ParportRegister::data
                     : offset == 1 ? System::ParportRegister::status : System::ParportRegister::control;
}

// Attached as an 8-bit device: the bus hands over one byte at a time.
std::uint32_t HostParallelPort::read(std::uint16_t offset, machine::Width width) {
  if (route_.through_ppdev()) return access_.ppdev_read(route_, offset);
  // Without the thread's privilege nothing is read, and the bus gets all ones for its width.
  if (!access_.ensure_thread_privilege()) return machine::all_ones(width);
  return system_.in(static_cast<std::uint16_t>(route_.base + offset), 1);
}

void HostParallelPort::write(std::uint16_t offset, machine::Width, std::uint32_t value) {
  const auto byte = static_cast<std::uint8_t>(value);
  if (route_.through_ppdev()) {
    access_.ppdev_write(route_, offset, byte);
    return;
  }
  if (!access_.ensure_thread_privilege()) return;
  system_.out(static_cast<std::uint16_t>(route_.base + offset), 1, byte);
}

}  // namespace korlix::host
