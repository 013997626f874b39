// A parallel port as the kernel's PnP layer describes it: what the firmware
// (ACPI, or a PnP BIOS) said of the device, readable by anyone.
#include <korlix/host/system.h>

#include <charconv>

namespace korlix::host {
namespace {

// The next line of `text`, taken off it.
std::string_view next_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// "io 0x378-0x37a": the range's first port; none for another kind of line.
std::optional<std::uint16_t> io_range_start(std::string_view line) {
  constexpr std::string_view kIo = "io 0x";
  if (!line.starts_with(kIo)) return std::nullopt;
  line.remove_prefix(kIo.size());
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value, 16);
  if (ec != std::errc() || end == line.data() || value == 0 || value > 0xFFFF) return std::nullopt;
  // A range the kernel marks as disabled (its resources say "disabled")
  // is no port.
  if (std::string_view(end, static_cast<std::size_t>(line.data() + line.size() - end)).find("disabled") !=
      std::string_view::npos) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<System::FirmwareParport> pnp_parallel_port(std::string_view ids, std::string_view resources) {
  bool parallel = false;
  while (!ids.empty()) {
    const std::string_view id = next_line(ids);
    parallel = parallel || id.starts_with("PNP0400") || id.starts_with("PNP0401");
  }
  if (!parallel) return std::nullopt;
  System::FirmwareParport port;
  while (!resources.empty()) {
    const auto start = io_range_start(next_line(resources));
    if (!start) continue;
    if (port.base == 0) {
      port.base = *start;
    } else if (port.extended == 0) {
      port.extended = *start;
    }
  }
  if (port.base == 0) return std::nullopt;
  return port;
}

}  // namespace korlix::host
