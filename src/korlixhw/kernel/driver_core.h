// The driver core as the kernel's dispatch routines reach it, in plain
// types (driver_entry.cpp sees the kernel's headers, not the core's). Each
// open file object holds one file state of file_state_size() bytes,
// allocated by the dispatch side; the calls on it are serialised there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korlix::korlixhw::kernel {

// DriverEntry and DriverUnload: a Win32 error (0: started).
std::uint32_t start_driver() noexcept;
void stop_driver() noexcept;

std::size_t file_state_size() noexcept;
void open_file(void* state) noexcept;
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
