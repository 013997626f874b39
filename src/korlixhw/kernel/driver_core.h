// The driver core as the kernel's dispatch routines reach it, in plain
// types (driver_entry.cpp sees the kernel's headers, not the core's). Each
// open file object holds one file state of file_state_size() bytes,
// allocated by the dispatch side; the calls on it are serialised there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korlix::korlixhw::kernel {

// DriverEntry and DriverUnload: a Win32 error (0: started). The settings
// are Parameters\AllowedGroup and Parameters\Ports as text.
std::uint32_t start_driver(std::string_view allowed_group, std::string_view ports) noexcept;
void stop_driver() noexcept;
// Why the start failed, in words, or null.
const char* start_refusal() noexcept;
// Whom the device lets in, from the start on: binary SIDs, written to
// `into`; how many.
std::size_t device_openers(std::span<std::span<const std::uint8_t>> into) noexcept;

std::size_t file_state_size() noexcept;
// A handle opens for an opener the device let in: a Win32 error (0:
// opened).
std::uint32_t open_file(void* state, bool administrator) noexcept;
// IRP_MJ_CLEANUP (and again at IRP_MJ_CLOSE, where it finds nothing left):
// releases what the handle mapped.
void release_file(void* state) noexcept;

struct Answer {
  std::uint32_t error;        // Win32 error, 0 for success
  std::uint32_t information;  // bytes of the buffer that are output
};
// One METHOD_BUFFERED request; `buffer` holds max(in, out) bytes, or is
// null for a request of another method (which the core refuses by its code).
Answer device_control(void* state, std::uint32_t code, std::uint8_t* buffer, std::uint32_t in_size,
                      std::uint32_t out_size) noexcept;

}  // namespace korlix::korlixhw::kernel
