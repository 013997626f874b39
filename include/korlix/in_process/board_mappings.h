// The driver's mappings of its page that stands for the BIOS data area into
// the process: the views it made, each known to the driver by a token, kept
// until it unmaps them. The memory is the driver's own, never the machine's:
// its LPT words hold the table the driver shows (the emulated PC's driver
// keeps a memory apart from the board's; the host's board holds a copy of
// the machine's BIOS data area).
#pragma once

#include <cstdint>
#include <map>

#include <korlix/korlixhw/hardware.h>
#include <korlix/machine/physical_memory.h>

namespace korlix::in_process {

class BoardMappings {
 public:
  explicit BoardMappings(machine::PhysicalMemory& memory) noexcept : memory_(memory) {}

  // ERROR_NOT_ENOUGH_MEMORY when no address below 4 GiB was found (why()
  // says so) or there was no memory to note the view in.
  korlixhw::Status map(std::uint32_t physical, std::uint32_t length, const korlixhw::LptWords& table,
                       korlixhw::Mapping& mapping) noexcept;
  void unmap(const korlixhw::Mapping& mapping) noexcept;
  const char* why() const noexcept { return why_; }
  std::size_t size() const noexcept { return views_.size(); }

 private:
  machine::PhysicalMemory& memory_;
  std::map<std::uint64_t, machine::MappedView> views_;
  std::uint64_t next_token_ = 1;
  const char* why_ = nullptr;
};

}  // namespace korlix::in_process
