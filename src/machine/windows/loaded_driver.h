// What the emulated Windows keeps of the driver it has loaded, shared by
// its device and service parts, and the handle values it hands out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <korlix/machine/windows/emulated_windows.h>

namespace korlix::machine {

struct EmulatedWindows::LoadedDriver {
  std::unique_ptr<KernelDriver> driver;
  std::string service;        // the service that loaded it; empty for a VxD
  bool linked = true;         // the device name answers opens
  bool stop_pending = false;  // stopped while handles were open
  bool unload_on_last_close = false;  // a 9x VxD loaded with FILE_FLAG_DELETE_ON_CLOSE
  bool permanent = false;     // a 9x VxD loaded at boot
  unsigned open_handles = 0;
};

namespace windows_handles {

inline std::uintptr_t handle_value(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }
inline win32::HANDLE as_handle(std::uintptr_t v) { return reinterpret_cast<win32::HANDLE>(v); }  // NOLINT(performance-no-int-to-ptr)
inline win32::SC_HANDLE as_sc_handle(std::uintptr_t v) { return reinterpret_cast<win32::SC_HANDLE>(v); }  // NOLINT

}  // namespace windows_handles

}  // namespace korlix::machine
