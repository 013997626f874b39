/*
 * Implements Hardware for the Windows kernel. Port reads and writes go by width to the processor's
 * port instructions, and stalls and time go to kernel_services. start() reads the BIOS LPT table
 * once into lpt_, which lpt_table and parallel_ports then serve. map builds a fresh page for the
 * calling process through map_table_into_process and keeps its address and token in a Mapping that
 * unmap later hands back.
 */
#include "kernel_hardware.h"

#include "kernel_services.h"
#include "port_instructions.h"

#include <korlix/korlixhw/pci_scan.h>

namespace korlix::korlixhw::kernel {
namespace {

// Configuration space through the HAL, whose calls never fail as such: an
// absent bus or function reads as all ones.
class HalConfigSpace final : public PciConfigSpace {
 public:
  // The HAL needs no setup before a read, so configuration space is always reported present.
  bool present(Status& status) noexcept override {
    status = kSuccess;
    return true;
  }
  Status read(unsigned bus, unsigned device, unsigned function, std::uint8_t reg,
              std::uint32_t& value) noexcept override {
    value = pci_config_dword(bus, device, function, reg);
    return kSuccess;
  }
};

}  // namespace

// Where the firmware left no table (a machine without a BIOS data area, or a
// system that gives no view of it) no port is found.
Status KernelHardware::start() noexcept {
  std::uint8_t table[kLptTableSize] = {};
  const bool read = read_physical(kLptTable, table, kLptTableSize);
  for (unsigned i = 0; i < 3; ++i) {
    // Each entry is a little-endian word: bytes 0x78 and 0x03 give 0x0378. If the read fails, all
    // three entries are zero.
    lpt_[i] = read ? static_cast<std::uint16_t>(table[2 * i] | table[2 * i + 1] << 8) : std::uint16_t{0};
  }
  return kSuccess;
}

// The BIOS's ports, then the cards on the PCI bus in bus order.
std::size_t KernelHardware::parallel_ports(std::span<ParallelPortFound> into) noexcept {
  std::size_t count = 0;
  for (const std::uint16_t base : lpt_) {
    // Zero entries are empty slots and are skipped; BIOS ports fill `into` first, up to its size.
    if (base != 0 && count < into.size()) into[count++] = ParallelPortFound{base, 0};
  }
  HalConfigSpace space;
  ParallelPortFound cards[kMaxParallelPorts] = {};
  Status status = kSuccess;
  const std::size_t found = find_pci_parallel_cards(space, cards, status);
  return add_card_ports(into, count, std::span<const ParallelPortFound>(cards, found));
}

Status KernelHardware::in(std::uint16_t port, unsigned width, std::uint32_t& value) noexcept {
  // Widths are in bytes. Any width other than 1, 2 or 4 returns ERROR_INVALID_PARAMETER and leaves
  // `value` untouched.
  switch (width) {
    case 1: value = in8(port); return kSuccess;
    case 2: value = in16(port); return kSuccess;
    case 4: value = in32(port); return kSuccess;
    default: return win32::ERROR_INVALID_PARAMETER;
  }
}

Status KernelHardware::out(std::uint16_t port, unsigned width, std::uint32_t value) noexcept {
  switch (width) {
    case 1: out8(port, static_cast<std::uint8_t>(value)); return kSuccess;
    case 2: out16(port, static_cast<std::uint16_t>(value)); return kSuccess;
    case 4: out32(port, value); return kSuccess;
    default: return win32::ERROR_INVALID_PARAMETER;
  }
}

Status KernelHardware::in_string(std::uint16_t port, unsigned width, std::span<std::uint8_t> data) noexcept {
  // Only whole elements move: 7 bytes at width 2 give 3 words and leave the last byte alone. An
  // empty count returns success before the width is checked.
  const std::size_t count = data.size() / width;
  if (count == 0) return kSuccess;
  switch (width) {
    case 1: in_string8(port, data.data(), count); return kSuccess;
    case 2: in_string16(port, data.data(), count); return kSuccess;
    default: return win32::ERROR_INVALID_PARAMETER;
  }
}

Status KernelHardware::out_string(std::uint16_t port, unsigned width, std::span<const std::uint8_t> data) noexcept {
  const std::size_t count = data.size() / width;
  if (count == 0) return kSuccess;
  switch (width) {
    case 1: out_string8(port, data.data(), count); return kSuccess;
    case 2: out_string16(port, data.data(), count); return kSuccess;
    default: return win32::ERROR_INVALID_PARAMETER;
  }
}

Status KernelHardware::stall_us(std::uint32_t microseconds) noexcept {
  // stall_processor splits the wait into holds of at most 50 microseconds.
  stall_processor(microseconds);
  return kSuccess;
}

std::uint64_t KernelHardware::now_us() noexcept { return performance_counter_us(); }

Status KernelHardware::map(std::uint32_t physical, std::uint32_t length, const LptWords& table, Mapping& mapping) noexcept {
  // Address and token start at zero. `mapping` is written only on success, so a failure leaves the
  // caller's Mapping as it was.
  Mapping made{0, length, 0};
  const std::uint16_t words[3] = {table[0], table[1], table[2]};
  const Status status = map_table_into_process(physical, words, made.address, made.token);
  if (status == kSuccess) mapping = made;
  return status;
}

// The token names the process the view was made in, so the view can be removed even when the last
// close comes from another process.
void KernelHardware::unmap(const Mapping& mapping) noexcept { unmap_from_process(mapping.address, mapping.token); }

}  // namespace korlix::korlixhw::kernel
