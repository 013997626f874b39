// What the Windows kernel gives the driver's hardware, in plain types: the
// calls are made in kernel_services.cpp. Only the files that call the kernel
// (this one's, driver_entry.cpp, device_security.cpp, kernel_settings.cpp)
// see its headers: their macros and names would clash with the driver
// core's Win32 names.
#pragma once

#include <cstdint>

namespace korlix::korlixhw::kernel {

// The BIOS data area's LPT table: three little-endian words at 0x408.
inline constexpr std::uint32_t kLptTable = 0x408;
inline constexpr std::uint32_t kLptTableSize = 6;

// KeStallExecutionProcessor: holds the processor for `microseconds`.
void stall_processor(std::uint32_t microseconds) noexcept;

// KeQueryPerformanceCounter, in microseconds.
std::uint64_t performance_counter_us() noexcept;

// Maps into the process that sent the request a page of the driver's own
// that stands for the BIOS data area's page: zero but for the three LPT
// words at 0x408. `address` is where `physical` (below 0x1000) lies in it,
// read-only and below 2 GiB, so that a 32-bit word holds it. Returns a
// Win32 error (0: mapped); `token` is what unmap_from_process needs,
// whatever process it then runs in.
std::uint32_t map_table_into_process(std::uint32_t physical, const std::uint16_t (&lpt)[3], std::uint64_t& address,
                                     std::uint64_t& token) noexcept;
void unmap_from_process(std::uint64_t address, std::uint64_t token) noexcept;

// HalGetBusDataByOffset: the dword at `reg` of a PCI function's
// configuration space, all ones where the bus or the function is absent.
// The HAL serialises configuration cycles with everything else in the
// system that makes them; a driver's own 0xCF8/0xCFC accesses could tear
// another's.
std::uint32_t pci_config_dword(unsigned bus, unsigned device, unsigned function, std::uint8_t reg) noexcept;

// Copies `length` bytes of physical memory from `physical` (within one page)
// into `into`, through a view in the current process made and gone at
// once; false when no view can be had.
bool read_physical(std::uint32_t physical, std::uint8_t* into, std::uint32_t length) noexcept;

}  // namespace korlix::korlixhw::kernel
