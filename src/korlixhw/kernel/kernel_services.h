// What the Windows kernel gives the driver's hardware, in plain types: the
// calls are made in kernel_services.cpp, the only file besides driver_entry.cpp
// that sees the kernel's headers (their macros and names would clash with the
// driver core's Win32 names).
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

}  // namespace korlix::korlixhw::kernel
