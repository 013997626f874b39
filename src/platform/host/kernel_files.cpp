/*
 * Finds parallel ports and their holders by reading the kernel's procfs and sysfs files, each path
 * passed through under(). whole_file and first_line do the reading, and small parsers turn
 * parportN names, PCI addresses and hex text into numbers. Each listing walks one directory, skips
 * entries it cannot parse, and sorts the rest, since a directory's order is not fixed. A missing
 * directory gives an empty list, not an exception.
 */
#include <korlix/host/kernel_files.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sstream>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <korlix/base/descriptor.h>

namespace korlix::host {
namespace {

// N of a name such as parportN.
std::optional<unsigned> numbered(const std::string& name, std::string_view prefix) {
  // For example "parport3" gives 3, while "parport", "parport3a" and a number too big for unsigned
  // give none.
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  unsigned number = 0;
  const auto [end, rc] = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), number);
  if (rc != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return number;
}

// A hex number as sysfs writes it ("0x0701..", "0x1c00"); none otherwise.
std::optional<std::uint64_t> hex_value(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (text.starts_with("0x")) text.remove_prefix(2);
  std::uint64_t value = 0;
  // Text after the digits is accepted: "0x070100\n" gives 0x070100 once the newline is stripped,
  // and only text with no leading hex digit gives none.
  const auto [end, rc] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (rc != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// "0000:05:00.0": bus 5, device 0, function 0.
bool parse_pci_address(const std::string& name, System::PciParport& port) {
  unsigned domain = 0;
  unsigned bus = 0;
  unsigned device = 0;
  unsigned function = 0;
  char tail = 0;
  // The %c catches anything after the function, which makes the count 5 and rejects the name; the
  // domain is read but not kept.
  if (std::sscanf(name.c_str(), "%x:%x:%x.%x%c", &domain, &bus, &device, &function, &tail) != 4) return false;
  // PCI's bounds: an 8-bit bus, a 5-bit device, a 3-bit function.
  if (bus > 0xFF || device > 0x1F || function > 7) return false;
  port.bus = static_cast<std::uint8_t>(bus);
  port.device = static_cast<std::uint8_t>(device);
  port.function = static_cast<std::uint8_t>(function);
  return true;
}

// The I/O ranges of a resource file ("start end flags" a line, in hex),
// line by line: the port where the line is an I/O range within the port
// space, 0 otherwise.
std::vector<std::uint16_t> io_ranges(const std::string& resources) {
  constexpr std::uint64_t kIoResource = 0x100;  // IORESOURCE_IO
  std::vector<std::uint16_t> ranges;
  std::istringstream lines(resources);
  std::string start;
  std::string end;
  std::string flags;
  while (lines >> start >> end >> flags) {
    const auto first = hex_value(start);
    const auto kind = hex_value(flags);
    const bool io = first && kind && (*kind & kIoResource) != 0 && *first != 0 && *first <= 0xFFFF;
    // A 0 keeps each other line's place, so an entry's index is its line's. For example
    // "0x000000000000e000 0x000000000000e007 0x0000000000040101" has the I/O bit and gives 0xe000.
    ranges.push_back(io ? static_cast<std::uint16_t>(*first) : std::uint16_t{0});
  }
  return ranges;
}

}  // namespace

std::string KernelFiles::whole_file(const std::filesystem::path& path) {
  const base::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return {};
  char text[1024];
  ssize_t n = -1;
  do {
    // One read of up to 1024 bytes, retried only when a signal interrupts it; a longer file comes
    // back cut short, and an unopenable, empty or unreadable file gives an empty string.
    n = ::read(fd.get(), text, sizeof text);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return {};
  return std::string(text, static_cast<std::size_t>(n));
}

std::string KernelFiles::first_line(const std::filesystem::path& path) {
  const std::string text = whole_file(path);
  // With no newline, npos takes the whole text.
  return text.substr(0, text.find('\n'));
}

std::vector<System::KernelParport> KernelFiles::kernel_parallel_ports() const {
  // parportN/base-addr: "888\t1912" (the base and the ECP registers' base,
  // in decimal).
  std::vector<System::KernelParport> found;
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator(under("/proc/sys/dev/parport"), ec)) {
    const auto number = numbered(dir.path().filename().string(), "parport");
    if (!number) continue;
    unsigned long base = 0;
    std::istringstream in(first_line(dir.path() / "base-addr"));
    // The extraction takes the first decimal number: "888\t1912" gives 888, that is 0x378. A zero,
    // out-of-range or unreadable base skips the port.
    if (in >> base && base != 0 && base <= 0xFFFF) found.push_back({*number, static_cast<std::uint16_t>(base)});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  return found;
}

std::vector<System::FirmwareParport> KernelFiles::firmware_parallel_ports() const {
  std::vector<std::pair<std::string, System::FirmwareParport>> found;
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator(under("/sys/bus/pnp/devices"), ec)) {
    // Devices for which pnp_parallel_port gives nothing are left out.
    const auto port = pnp_parallel_port(whole_file(dir.path() / "id"), whole_file(dir.path() / "resources"));
    if (port) found.emplace_back(dir.path().filename().string(), *port);
  }
  // In the firmware's order: the devices' names ("00:05") number them.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<System::FirmwareParport> ports;
  for (const auto& [name, port] : found) ports.push_back(port);
  return ports;
}

std::vector<System::PciParport> KernelFiles::pci_parallel_ports() const {
  constexpr std::uint64_t kParallelClass = 0x0701;
  std::vector<std::pair<std::string, System::PciParport>> found;
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator(under("/sys/bus/pci/devices"), ec)) {
    const auto kind = hex_value(first_line(dir.path() / "class"));
    // The class file holds class, subclass and interface: "0x070100" shifted right by 8 gives
    // 0x0701.
    if (!kind || *kind >> 8 != kParallelClass) continue;
    System::PciParport port;
    const std::string name = dir.path().filename().string();
    if (!parse_pci_address(name, port)) continue;
    const std::vector<std::uint16_t> ranges = io_ranges(whole_file(dir.path() / "resource"));
    if (ranges.empty() || ranges[0] == 0) continue;  // its I/O decoding off, or no range at all
    port.base = ranges[0];
    port.extended = ranges.size() > 1 ? ranges[1] : std::uint16_t{0};
    // An unreadable vendor or device file gives 0.
    port.vendor = static_cast<std::uint16_t>(hex_value(first_line(dir.path() / "vendor")).value_or(0));
    port.device_id = static_cast<std::uint16_t>(hex_value(first_line(dir.path() / "device")).value_or(0));
    found.emplace_back(name, port);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<System::PciParport> ports;
  for (const auto& [name, port] : found) ports.push_back(port);
  return ports;
}

std::string KernelFiles::parport_holder(unsigned number) const {
  const std::string holder =
      first_line(under("/proc/sys/dev/parport/parport" + std::to_string(number) + "/devices/active"));
  // An unreadable file also gives an empty string, so no holder and no answer look alike.
  return holder == "none" ? std::string() : holder;
}

std::filesystem::path KernelFiles::parport_device(unsigned number) const {
  return under("/dev/parport" + std::to_string(number));
}

bool KernelFiles::parport_known(unsigned number) const {
  std::error_code ec;
  // Any error while checking counts as unknown.
  return std::filesystem::exists(under("/proc/sys/dev/parport/parport" + std::to_string(number)), ec);
}

}  // namespace korlix::host
