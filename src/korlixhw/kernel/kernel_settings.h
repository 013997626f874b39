// What the administrator set for the driver under the service's key
// (RegistryPath\Parameters), read at DriverEntry, in plain types.
#pragma once

#include <cstddef>

namespace korlix::korlixhw::kernel {

// A value as text: REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ (its strings
// apart by NULs), in ASCII. A value that is absent is empty; one of another
// type, longer than the buffer or with characters beyond ASCII comes back
// as a text that says so, which the driver's core then refuses, naming it.
struct SettingText {
  const char* text;
  std::size_t size;
};

struct KernelSettings {
  SettingText allowed_group;
  SettingText ports;
};

// Reads them from `registry_path` (the PUNICODE_STRING DriverEntry got).
// The texts live in the driver's own storage until the next call.
KernelSettings read_settings(const void* registry_path) noexcept;

}  // namespace korlix::korlixhw::kernel
