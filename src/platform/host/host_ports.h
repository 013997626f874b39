// A run of the machine's own ports on the emulated port bus: every access
// the driver makes there becomes the port instruction itself, in the thread
// that makes it, once that thread holds the privilege.
#pragma once

#include <cstdint>
#include <string_view>

#include <korlix/host/platform.h>
#include <korlix/machine/port_bus.h>

namespace korlix::host {

class HostPorts final : public machine::PortDevice {
 public:
  HostPorts(System& system, detail::HostAccess& access, std::uint16_t base)
      : system_(system), access_(access), base_(base) {}

  std::string_view name() const noexcept override { return "host ports"; }
  std::uint32_t read(std::uint16_t offset, machine::Width width) override;
  void write(std::uint16_t offset, machine::Width width, std::uint32_t value) override;
  // Real hardware has its own reset; the driver never causes one.
  void reset() override {}

 private:
  System& system_;
  detail::HostAccess& access_;
  std::uint16_t base_;
};

}  // namespace korlix::host
