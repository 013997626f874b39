// The emulated PC that the test HAL holds inside winedevice.exe, in plain
// types: test_hal.cpp sees <windows.h>, whose macros clash with korlix's
// Win32 names.
#pragma once

#include <cstdint>
#include <string>

namespace korlix::wine_test {

// Builds the default machine on a virtual clock and installs it as the
// process's platform: from then on a port instruction the process executes
// (the driver's IN and OUT, refused by Wine) is performed on its port bus.
void start_emulated_pc();
void stop_emulated_pc() noexcept;

// KeStallExecutionProcessor and KeQueryPerformanceCounter on its clock.
void stall_us(std::uint32_t microseconds) noexcept;
std::uint64_t now_us() noexcept;

// The answer to one command of the control channel ("journal": every entry
// kept, one line each; "clear": empties the journal).
std::string answer(const std::string& command);

}  // namespace korlix::wine_test
