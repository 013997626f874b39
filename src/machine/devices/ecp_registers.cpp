/*
 * Models an ECP port's extended registers, storing only the ECR. Config A reads as byte-wide, the
 * ECR always shows its FIFO empty, and ECR writes drop the read-only bits.
 */
#include <korlix/machine/devices/ecp_registers.h>

namespace korlix::machine {

namespace ecp = ecp_registers;

std::uint32_t EcpRegisters::read(std::uint16_t offset, Width) {
  switch (offset) {
    case ecp::kFifoOrConfigA: return ecp::kConfigAByteWide;
    case ecp::kEcr: return std::uint32_t{ecr_} | ecp::kEcrFifoEmpty;
    default: return 0;
  }
}

void EcpRegisters::write(std::uint16_t offset, Width, std::uint32_t value) {
  if (offset == ecp::kEcr) ecr_ = static_cast<std::uint8_t>(value & ~std::uint32_t{ecp::kEcrReadOnly} & 0xFFu);
}

}  // namespace korlix::machine
