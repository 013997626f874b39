// A trapped port instruction carried out by the KORLIXHW driver, for a
// process the system grants no port access: IN and OUT as one port request
// of their width; INS and OUTS of bytes and words as one FIFO request for
// every 65535 elements; of doublewords, for which the driver has no FIFO
// request, one port request per element.
#pragma once

#include <array>
#include <cstdint>

#include <korlix/korlixhw/protocol.h>
#include <korlix/platform/backend.h>

namespace korlix::platform::port {

class DriverPortRequests {
 public:
  // The most elements one FIFO request carries: its count is 16 bits.
  static constexpr std::uint32_t kMaxFifoElements = 0xFFFF;

  // Sends the requests on `device` through `system`. False as soon as one
  // fails (or answers with less than it was asked): the instruction then
  // did not happen as a whole, `t.done` counts the elements carried out
  // before the failed request, and `system` has the reason.
  bool perform(Backend& system, win32::HANDLE device, TrappedPortInstruction& t);

 private:
  bool single(Backend& system, win32::HANDLE device, TrappedPortInstruction::Kind kind, unsigned width,
              std::uint16_t port, std::uint32_t& value);
  bool fifo(Backend& system, win32::HANDLE device, TrappedPortInstruction& t);

  // One FIFO request's transfer buffer, kept with the object: the trap
  // allocates nothing while it carries out an instruction.
  std::array<std::uint8_t, korlixhw::kFifoHeaderSize + 2 * kMaxFifoElements> transfer_{};
};

}  // namespace korlix::platform::port
