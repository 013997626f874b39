// A parallel port of the LPT table on the emulated port bus: its three
// registers reached through ppdev where the driver's start opened the
// kernel's /dev/parportN, and as the port instructions themselves otherwise.
#pragma once

#include <cstdint>
#include <string_view>

#include <korlix/host/platform.h>
#include <korlix/machine/port_bus.h>

namespace korlix::host {

class HostParallelPort final : public machine::PortDevice {
 public:
  static constexpr std::uint16_t kPortCount = 3;  // data, status, control

  HostParallelPort(System& system, detail::HostAccess& access, const ParallelRoute& route)
      : system_(system), access_(access), route_(route) {}

  std::string_view name() const noexcept override { return "host parallel port"; }
  std::uint32_t read(std::uint16_t offset, machine::Width width) override;
  void write(std::uint16_t offset, machine::Width width, std::uint32_t value) override;
  void reset() override {}

  // The ppdev register behind a port offset.
  static System::ParportRegister register_at(std::uint16_t offset) noexcept;

 private:
  System& system_;
  detail::HostAccess& access_;
  const ParallelRoute& route_;  // its handle is set at the driver's start
};

}  // namespace korlix::host
