#include "driver_core.h"

#include <new>

#include <korlix/korlixhw/driver.h>

#include "kernel_hardware.h"

namespace korlix::korlixhw::kernel {
namespace {

// Constant-initialised: nothing needs to run before DriverEntry for them.
constinit KernelHardware g_hardware;
constinit Driver g_driver{g_hardware, Flavour::nt};

FileState& file_of(void* state) noexcept { return *static_cast<FileState*>(state); }

}  // namespace

std::uint32_t start_driver() noexcept { return g_driver.start(); }
void stop_driver() noexcept { g_driver.stop(); }

std::size_t file_state_size() noexcept { return sizeof(FileState); }

// Every opener the system lets in counts as an administrator here: the
// device keeps the system's default security.
void open_file(void* state) noexcept { g_driver.open(*new (state) FileState{}, Caller::administrator); }

void release_file(void* state) noexcept { g_driver.close(file_of(state)); }

Answer device_control(void* state, std::uint32_t code, std::uint8_t* buffer, std::uint32_t in_size,
                      std::uint32_t out_size) noexcept {
  const std::uint32_t size = buffer == nullptr ? 0 : (in_size > out_size ? in_size : out_size);
  const std::span<std::uint8_t> data = buffer == nullptr ? std::span<std::uint8_t>{} : std::span{buffer, size};
  const Completion done = g_driver.device_control(state == nullptr ? nullptr : &file_of(state), code, data, in_size,
                                                  out_size);
  return {done.error, done.information};
}

}  // namespace korlix::korlixhw::kernel
