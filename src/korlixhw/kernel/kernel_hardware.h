// The driver's hardware in the Windows kernel: the processor's own port
// instructions, the kernel's stall and performance counter, and a page of
// its own that stands for the BIOS data area, mapped into the requesting
// process: a program sees the LPT table there and no physical memory. The
// kernel grants every port; which programs may reach the driver is the
// device's and the core's matter. The parallel ports are those of the
// BIOS's LPT table, read at the start, and the PCI cards the HAL's
// configuration space shows.
#pragma once

#include <korlix/korlixhw/hardware.h>

namespace korlix::korlixhw::kernel {

class KernelHardware final : public Hardware {
 public:
  constexpr KernelHardware() noexcept = default;

  Status start() noexcept override;
  void stop() noexcept override {}
  bool allows(std::uint16_t, unsigned) const noexcept override { return true; }

  Status in(std::uint16_t port, unsigned width, std::uint32_t& value) noexcept override;
  Status out(std::uint16_t port, unsigned width, std::uint32_t value) noexcept override;
  Status in_string(std::uint16_t port, unsigned width, std::span<std::uint8_t> data) noexcept override;
  Status out_string(std::uint16_t port, unsigned width, std::span<const std::uint8_t> data) noexcept override;

  Status stall_us(std::uint32_t microseconds) noexcept override;
  std::uint64_t now_us() noexcept override;

  Status map(std::uint32_t physical, std::uint32_t length, const LptWords& table, Mapping& mapping) noexcept override;
  LptWords lpt_table() noexcept override { return {lpt_[0], lpt_[1], lpt_[2]}; }
  void unmap(const Mapping& mapping) noexcept override;
  std::size_t parallel_ports(std::span<ParallelPortFound> into) noexcept override;

 private:
  std::uint16_t lpt_[3] = {};
};

}  // namespace korlix::korlixhw::kernel
