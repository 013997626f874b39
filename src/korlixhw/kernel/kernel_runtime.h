// What C++ expects of its run time that a kernel does not give: the static
// constructors run before anything else of the driver, and the destructors
// (and atexit's functions) at its unload.
#pragma once

namespace korlix::korlixhw::kernel {

void run_constructors() noexcept;
void run_destructors() noexcept;

}  // namespace korlix::korlixhw::kernel
