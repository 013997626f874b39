// What the Windows kernel gives the driver's hardware, in plain types: the
// calls are made in kernel_services.cpp. Only the files that call the kernel
// (this one's, driver_entry.cpp, device_security.cpp, kernel_settings.cpp)
// see its headers: their macros and names would clash with the driver
// core's Win32 names.
#pragma once

#include <cstdint>

namespace korlix::korlixhw::kernel {

// KeStallExecutionProcessor: holds the processor for `microseconds`.
void stall_processor(std::uint32_t microseconds) noexcept;

// KeQueryPerformanceCounter, in microseconds.
std::uint64_t performance_counter_us() noexcept;

// Maps `length` bytes of physical memory from `physical` into the process
// that sent the request, read-only and below 2 GiB, so that a 32-bit word
// holds its address. Returns a Win32 error (0: mapped); `token` is what
// unmap_from_process needs, whatever process it then runs in.
std::uint32_t map_into_process(std::uint32_t physical, std::uint32_t length, std::uint64_t& address,
                               std::uint64_t& token) noexcept;
void unmap_from_process(std::uint64_t address, std::uint64_t token) noexcept;

// Copies `length` bytes of physical memory from `physical` (within one page)
// into `into`, through a view in the current process made and gone at
// once; false when no view can be had.
bool read_physical(std::uint32_t physical, std::uint8_t* into, std::uint32_t length) noexcept;

}  // namespace korlix::korlixhw::kernel
