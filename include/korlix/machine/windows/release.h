// The Windows releases the emulated platform can be, with the values their
// GetVersion returns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <korlix/win32/types.h>

namespace korlix::machine {

using win32::Flavour;

struct WindowsRelease {
  std::string_view key;   // "xp", "98", ...
  std::string_view name;  // "Windows XP"
  Flavour flavour;
  std::uint32_t version;  // what GetVersion returns

  std::uint8_t major() const noexcept { return static_cast<std::uint8_t>(version & 0xFFu); }
  std::uint8_t minor() const noexcept { return static_cast<std::uint8_t>((version >> 8) & 0xFFu); }
  // The build number, where the release reports one in GetVersion.
  std::uint16_t build() const noexcept {
    return flavour == Flavour::nt ? static_cast<std::uint16_t>(version >> 16)
                                  : static_cast<std::uint16_t>((version >> 16) & 0x3FFFu);
  }
};

std::span<const WindowsRelease> windows_releases() noexcept;
std::optional<WindowsRelease> find_windows_release(std::string_view key) noexcept;
// Windows XP: the NT family, version 5.1, build 2600.
const WindowsRelease& default_windows_release() noexcept;

}  // namespace korlix::machine
