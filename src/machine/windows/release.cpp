#include <korlix/machine/windows/release.h>

#include <array>

namespace korlix::machine {
namespace {

// NT family: build << 16 | minor << 8 | major, bit 31 clear.
// 9x: bit 31 set; 95 reports its build in the high word, 98 and Me do not.
constexpr std::array kReleases{
    WindowsRelease{"nt4", "Windows NT 4.0", Flavour::nt, 0x05650004u},
    WindowsRelease{"2000", "Windows 2000", Flavour::nt, 0x08930005u},
    WindowsRelease{"xp", "Windows XP", Flavour::nt, 0x0A280105u},
    WindowsRelease{"95", "Windows 95", Flavour::win9x, 0xC3B60004u},
    WindowsRelease{"98", "Windows 98", Flavour::win9x, 0xC0000A04u},
    WindowsRelease{"me", "Windows Me", Flavour::win9x, 0xC0005A04u},
};

}  // namespace

std::span<const WindowsRelease> windows_releases() noexcept { return kReleases; }

std::optional<WindowsRelease> find_windows_release(std::string_view key) noexcept {
  for (const WindowsRelease& r : kReleases) {
    if (r.key == key) return r;
  }
  return std::nullopt;
}

const WindowsRelease& default_windows_release() noexcept { return kReleases[2]; }

}  // namespace korlix::machine
