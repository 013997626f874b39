// The emulated PC that the test HAL holds inside winedevice.exe, in plain
// types: test_hal.cpp sees <windows.h>, whose macros clash with korlix's
// Win32 names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korlix::wine_test {

// Builds the machine named ("default", or "today": no BIOS LPT entries and
// a PCI parallel card) on a virtual clock and installs it as the process's
// platform: from then on a port instruction the process executes (the
// driver's IN and OUT, refused by Wine) is performed on its port bus.
// Throws std::invalid_argument for a name it does not know.
void start_emulated_pc(std::string_view machine);
void stop_emulated_pc() noexcept;

// Its BIOS data area, 0x400 to 0x4FF.
std::array<std::uint8_t, 0x100> bios_data_area();

// KeStallExecutionProcessor and KeQueryPerformanceCounter on its clock.
void stall_us(std::uint32_t microseconds) noexcept;
std::uint64_t now_us() noexcept;

// The answer to one command of the control channel ("journal": every entry
// kept, one line each; "clear": empties the journal).
std::string answer(const std::string& command);

}  // namespace korlix::wine_test
