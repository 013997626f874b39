#include "host_ports.h"

namespace korlix::host {

std::uint32_t HostPorts::read(std::uint16_t offset, machine::Width width) {
  // Without the privilege the instruction would fault; a port nobody
  // answers reads all ones.
  if (!access_.ensure_thread_privilege()) return machine::all_ones(width);
  return system_.in(static_cast<std::uint16_t>(base_ + offset), static_cast<unsigned>(width));
}

void HostPorts::write(std::uint16_t offset, machine::Width width, std::uint32_t value) {
  if (!access_.ensure_thread_privilege()) return;
  system_.out(static_cast<std::uint16_t>(base_ + offset), static_cast<unsigned>(width), value);
}

}  // namespace korlix::host
