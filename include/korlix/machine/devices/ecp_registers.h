// The extended registers of an ECP-capable parallel port, which sit 0x400
// above its base: the ECP data FIFO (configuration A when the ECR says so),
// configuration B, and the extended control register (ECR). The port starts
// in its standard mode, where the standard registers behave as ever; this
// models what a driver sees of the extended ones there: configuration A
// names an 8-bit port, B reads 0, and the ECR keeps its mode and interrupt
// bits, with the FIFO always empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <korlix/machine/port_bus.h>

namespace korlix::machine {

namespace ecp_registers {
// How far above the port's base they sit, and how many there are.
inline constexpr std::uint16_t kOffset = 0x400;
inline constexpr std::uint16_t kPortCount = 3;
inline constexpr std::uint16_t kFifoOrConfigA = 0;
inline constexpr std::uint16_t kConfigB = 1;
inline constexpr std::uint16_t kEcr = 2;
// Configuration A of a port whose FIFO takes bytes.
inline constexpr std::uint8_t kConfigAByteWide = 0x10;
// ECR: bits 0-1 tell the FIFO's state (read-only: empty, not full); the
// rest is latched. At power-on: standard mode, error and service
// interrupts off.
inline constexpr std::uint8_t kEcrFifoEmpty = 0x01;
inline constexpr std::uint8_t kEcrReadOnly = 0x03;
inline constexpr std::uint8_t kEcrPowerOn = 0x15;
}  // namespace ecp_registers

class EcpRegisters final : public PortDevice {
 public:
  explicit EcpRegisters(std::string name) : name_(std::move(name)) {}

  std::string_view name() const noexcept override { return name_; }
  std::uint32_t read(std::uint16_t offset, Width width) override;
  void write(std::uint16_t offset, Width width, std::uint32_t value) override;
  void reset() override { ecr_ = ecp_registers::kEcrPowerOn; }
  std::uint64_t next_change_us(std::uint64_t) const override { return kNoChange; }

 private:
  std::string name_;
  std::uint8_t ecr_ = ecp_registers::kEcrPowerOn;
};

}  // namespace korlix::machine
