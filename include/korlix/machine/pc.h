// The emulated PC: physical memory with the BIOS data area, the I/O port bus
// and the devices attached to it.
#pragma once

#include <memory>
#include <vector>

#include <korlix/machine/bios_data_area.h>
#include <korlix/machine/physical_memory.h>
#include <korlix/machine/port_bus.h>

namespace korlix::machine {

class Clock;
class Journal;

class Pc {
 public:
  explicit Pc(Journal* journal = nullptr, Clock* clock = nullptr) : bus_(journal, clock) {}
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;
  ~Pc();

  PhysicalMemory& memory() noexcept { return memory_; }
  const PhysicalMemory& memory() const noexcept { return memory_; }
  PortBus& bus() noexcept { return bus_; }

  // Takes the device and attaches it to the bus at `range`; returns it.
  template <class Device>
  Device& add_device(PortRange range, std::unique_ptr<Device> device) {
    Device& ref = *device;
    bus_.attach(range, ref);
    devices_.push_back(std::move(device));
    return ref;
  }

 private:
  PhysicalMemory memory_;
  PortBus bus_;
  std::vector<std::unique_ptr<PortDevice>> devices_;
};

}  // namespace korlix::machine
