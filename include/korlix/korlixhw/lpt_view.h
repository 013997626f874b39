// The LPT table the component sees: the firmware's entries stay where they
// are, and each empty one is filled, in order, by a parallel port the
// driver found that the firmware did not list (PCI cards in bus order, then
// the others). A machine whose BIOS lists its ports sees its table as ever;
// today's PC, with no port on its board, sees its card as LPT1.
// Freestanding.
#pragma once

#include <span>

#include <korlix/korlixhw/hardware.h>

namespace korlix::korlixhw {

LptWords lpt_view(const LptWords& firmware, std::span<const ParallelPortFound> found) noexcept;

}  // namespace korlix::korlixhw
