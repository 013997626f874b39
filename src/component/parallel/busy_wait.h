// The counted busy waits of the strobe and initialise pulses.
#pragma once

#include <Port_32.h>

namespace Port_32::parallel {

// Exactly `passes` passes of an empty loop on a 16-bit counter. The empty
// assembler statement makes the counter opaque to the optimiser at every
// pass, so the loop is neither removed nor shortened at any optimisation
// level; each pass steps the counter and tests it, and does nothing else.
void busy_wait(Word passes) noexcept;

inline constexpr Word kStrobePasses = 10001;
inline constexpr Word kInitPasses = 10000;

}  // namespace Port_32::parallel
