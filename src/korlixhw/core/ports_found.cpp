// The list of the parallel ports the driver found at its start, as records
// a program decodes (protocol.h): where each is, where it was found and
// which LPT number the driver's table gives it.
#include <korlix/korlixhw/driver.h>

#include "request_block.h"

namespace korlix::korlixhw {

Completion Driver::list_parallel_ports(Call& call) {
  const std::span<std::uint8_t> out = call.buffer.first(call.out_size);
  for (std::uint8_t& byte : out) byte = 0;
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < found_count_; ++i, at += kPortRecordSize) {
    const ParallelPortFound& port = found_[i];
    std::uint8_t lpt = 0;
    for (std::size_t n = 0; n < lpt_.size(); ++n) {
      if (lpt_[n] == port.base) lpt = static_cast<std::uint8_t>(n + 1);
    }
    store_le16(out, at, port.base);
    store_le16(out, at + 2, port.extended);
    out[at + 4] = port.found_in;
    out[at + 5] = lpt;
    out[at + 6] = port.pci_bus;
    out[at + 7] = static_cast<std::uint8_t>((port.pci_device & 0x1Fu) << 3 | (port.pci_function & 0x7u));
    store_le16(out, at + 8, port.pci_vendor);
    store_le16(out, at + 10, port.pci_device_id);
    out[at + 12] = port.parport;
    out[at + 13] = port.held_elsewhere ? kPortHeldElsewhere : std::uint8_t{0};
  }
  return Completion{kSuccess, at};
}

}  // namespace korlix::korlixhw
