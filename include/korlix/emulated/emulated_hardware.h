// The emulated PC as the KORLIXHW driver's core sees it: port accesses on
// the port bus, pauses and time on the machine's clock, mappings of its
// memory. Each call is checked against the fault plan first ("hardware.in",
// "hardware.out", "hardware.stall", "hardware.map", "hardware.start"), so
// that every way the machine can fail a request can be tried; a failure it
// injects is journaled under that name.
#pragma once

#include <korlix/in_process/board_mappings.h>
#include <korlix/korlixhw/hardware.h>
#include <korlix/machine/clock.h>
#include <korlix/machine/fault_plan.h>
#include <korlix/machine/journal.h>
#include <korlix/machine/physical_memory.h>
#include <korlix/machine/pc.h>

namespace korlix::emulated {

class EmulatedHardware final : public korlixhw::Hardware {
 public:
  // Throws std::system_error when the host refuses the memory of the
  // driver's page.
  EmulatedHardware(machine::Pc& pc, machine::Clock& clock, machine::Journal& journal, machine::FaultPlan& faults)
      : pc_(pc), clock_(clock), journal_(journal), faults_(faults), mappings_(table_memory_) {}

  korlixhw::Status start() noexcept override { return injected("start"); }
  void stop() noexcept override {}
  bool allows(std::uint16_t, unsigned) const noexcept override { return true; }
  korlixhw::Status in(std::uint16_t port, unsigned width, std::uint32_t& value) noexcept override;
  korlixhw::Status out(std::uint16_t port, unsigned width, std::uint32_t value) noexcept override;
  korlixhw::Status byte_run(std::span<std::uint8_t> elements, std::size_t& done) noexcept override;
  korlixhw::Status stall_us(std::uint32_t microseconds) noexcept override;
  std::uint64_t now_us() noexcept override { return clock_.now_us(); }
  void pass_quiet_polls(std::uint16_t port, std::uint64_t poll_us, std::uint64_t until_us) noexcept override;
  korlixhw::Status map(std::uint32_t physical, std::uint32_t length, const korlixhw::LptWords& table,
                       korlixhw::Mapping& mapping) noexcept override;
  void unmap(const korlixhw::Mapping& mapping) noexcept override { mappings_.unmap(mapping); }
  const char* failure_detail() const noexcept override { return detail_; }
  // The ports of the BIOS's LPT table, then the cards on the PCI bus.
  std::size_t parallel_ports(std::span<korlixhw::ParallelPortFound> into) noexcept override;
  korlixhw::LptWords lpt_table() noexcept override;

 private:
  // The fault plan's verdict on one call: what it fails with, or success.
  korlixhw::Status injected(const char* call) noexcept {
    return faults_.idle() ? korlixhw::kSuccess : ask_fault_plan(call);
  }
  korlixhw::Status ask_fault_plan(const char* call) noexcept;
  // The port accesses while the fault plan has rules: asked first, out of
  // the way of the accesses it leaves alone.
  korlixhw::Status in_under_faults(std::uint16_t port, unsigned width, std::uint32_t& value) noexcept;
  korlixhw::Status out_under_faults(std::uint16_t port, unsigned width, std::uint32_t value) noexcept;

  machine::Pc& pc_;
  machine::Clock& clock_;
  machine::Journal& journal_;
  machine::FaultPlan& faults_;
  // The page the map request shows is the driver's, not the board's.
  machine::PhysicalMemory table_memory_;
  in_process::BoardMappings mappings_;
  const char* detail_ = nullptr;
};

}  // namespace korlix::emulated
