/*
 * Connects the kernel's dispatch routines to one global Driver built over one KernelHardware,
 * turning raw pointers and lengths into the core's types and its answers back into plain numbers.
 * The dispatch side allocates each file state's memory; open_file builds a FileState in it, and
 * every later call casts the same pointer back through file_of.
 */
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

std::uint32_t start_driver(std::string_view allowed_group, std::string_view ports) noexcept {
  return g_driver.start(Settings{.allowed_group = allowed_group,
                                 .ports = ports,
                                 .allowed_group_source = "Parameters\\AllowedGroup",
                                 .ports_source = "Parameters\\Ports"});
}
void stop_driver() noexcept { g_driver.stop(); }
const char* start_refusal() noexcept { return g_driver.start_refusal(); }

// Counts every allowed SID but writes only as many as `into` holds, so the result can exceed
// into.size(): with 3 slots and 4 SIDs, 3 are written and 4 is returned.
std::size_t device_openers(std::span<std::span<const std::uint8_t>> into) noexcept {
  std::size_t count = 0;
  for (const Sid& sid : g_driver.device_access().allowed()) {
    if (count < into.size()) into[count++] = sid.binary();
  }
  return count;
}

std::size_t file_state_size() noexcept { return sizeof(FileState); }

// The device's DACL let the opener in: an administrator, or a member of the
// group it names.
std::uint32_t open_file(void* state, bool administrator) noexcept {
  // Placement new builds the FileState in the caller's raw block of file_state_size() bytes; the
  // administrator flag picks which Caller the core sees.
  return g_driver.open(*new (state) FileState{}, administrator ? Caller::administrator : Caller::allowed_group);
}

void release_file(void* state) noexcept { g_driver.close(file_of(state)); }

Answer device_control(void* state, std::uint32_t code, std::uint8_t* buffer, std::uint32_t in_size,
                      std::uint32_t out_size) noexcept {
  // The span covers the larger of the two lengths, as the shared system buffer does: input 16 and
  // output 64 give a 64-byte span. A null buffer gives an empty span, while both lengths still
  // pass unchanged.
  const std::uint32_t size = buffer == nullptr ? 0 : (in_size > out_size ? in_size : out_size);
  const std::span<std::uint8_t> data = buffer == nullptr ? std::span<std::uint8_t>{} : std::span{buffer, size};
  const Completion done = g_driver.device_control(state == nullptr ? nullptr : &file_of(state), code, data, in_size,
                                                  out_size);
  return {done.error, done.information};
}

}  // namespace korlix::korlixhw::kernel
