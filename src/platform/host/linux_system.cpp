// The real machine: x86 Linux.
#include <korlix/host/system.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/io.h>
#include <unistd.h>

#include <korlix/platform/port_instructions.h>

namespace korlix::host {
namespace {

class LinuxSystem final : public System {
 public:
  int ioperm(std::uint16_t from, std::uint32_t count) override {
    return ::ioperm(from, count, 1) == 0 ? 0 : errno;
  }

  int iopl3() override { return ::iopl(3) == 0 ? 0 : errno; }

  std::uint32_t in(std::uint16_t port, unsigned width) override {
    switch (width) {
      case 1: return platform::port::in8(port);
      case 2: return platform::port::in16(port);
      default: return platform::port::in32(port);
    }
  }

  void out(std::uint16_t port, unsigned width, std::uint32_t value) override {
    switch (width) {
      case 1: platform::port::out8(port, static_cast<std::uint8_t>(value)); break;
      case 2: platform::port::out16(port, static_cast<std::uint16_t>(value)); break;
      default: platform::port::out32(port, value); break;
    }
  }

  int read_physical(std::uint32_t address, std::span<std::uint8_t> into) override {
    const int fd = ::open("/dev/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    std::size_t done = 0;
    int error = 0;
    while (done < into.size()) {
      const ssize_t n = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(address + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return error;
  }

  std::vector<std::uint16_t> kernel_parallel_ports() override {
    // /proc/sys/dev/parport/parportN/base-addr: "888\t1912" (the base and the
    // ECP registers' base, in decimal).
    std::vector<std::pair<unsigned, std::uint16_t>> found;
    std::error_code ec;
    for (const auto& dir : std::filesystem::directory_iterator("/proc/sys/dev/parport", ec)) {
      const std::string name = dir.path().filename().string();
      if (!name.starts_with("parport")) continue;
      unsigned number = 0;
      const auto [end, rc] = std::from_chars(name.data() + 7, name.data() + name.size(), number);
      if (rc != std::errc() || end != name.data() + name.size()) continue;
      std::ifstream in(dir.path() / "base-addr");
      unsigned long base = 0;
      if (in >> base && base != 0 && base <= 0xFFFF) found.emplace_back(number, static_cast<std::uint16_t>(base));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::uint16_t> bases;
    for (const auto& [number, base] : found) bases.push_back(base);
    return bases;
  }
};

}  // namespace

System& linux_system() {
  static LinuxSystem system;
  return system;
}

}  // namespace korlix::host
