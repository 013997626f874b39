// The real machine: x86 Linux.
#include <korlix/host/system.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <sstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <scsi/sg.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <korlix/base/descriptor.h>
#include <korlix/host/kernel_files.h>
#include <korlix/platform/environment.h>
#include <korlix/platform/port_instructions.h>

#include "bounded_claim.h"

namespace korlix::host {
namespace {

class LinuxSystem final : public System {
 public:
  int ioperm(std::uint16_t from, std::uint32_t count, bool on) override {
    return ::ioperm(from, count, on ? 1 : 0) == 0 ? 0 : errno;
  }

  int iopl(int level) override { return ::iopl(level) == 0 ? 0 : errno; }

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
    const base::Descriptor fd(::open("/dev/mem", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return errno;
    std::size_t done = 0;
    while (done < into.size()) {
      const ssize_t n = ::pread(fd.get(), into.data() + done, into.size() - done, static_cast<off_t>(address + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : EIO;
      done += static_cast<std::size_t>(n);
    }
    return 0;
  }

  std::vector<KernelParport> kernel_parallel_ports() override { return files_.kernel_parallel_ports(); }
  std::vector<FirmwareParport> firmware_parallel_ports() override { return files_.firmware_parallel_ports(); }
  std::vector<PciParport> pci_parallel_ports() override { return files_.pci_parallel_ports(); }

  int parport_open(unsigned number, std::string& holder) override {
    holder.clear();
    base::Descriptor fd(::open(files_.parport_device(number).c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.valid()) return -errno;
    // The kernel names the device that holds the port: a held port is not
    // claimed at all.
    holder = files_.parport_holder(number);
    if (!holder.empty()) return -EBUSY;
    if (const int error = claim_parport(fd.get(), kParportClaimWaitMs); error != 0) {
      holder = error == EBUSY ? files_.parport_holder(number) : std::string();
      return -error;
    }
    holder.clear();
    return fd.release();
  }

  int parport_read(int handle, ParportRegister reg, std::uint8_t& value) override {
    unsigned char byte = 0;
    const unsigned long request = reg == ParportRegister::data ? PPRDATA : reg == ParportRegister::status ? PPRSTATUS : PPRCONTROL;
    if (::ioctl(handle, request, &byte) != 0) return errno;
    value = byte;
    return 0;
  }

  int parport_write(int handle, ParportRegister reg, std::uint8_t value) override {
    unsigned char byte = value;
    if (reg == ParportRegister::status) return EINVAL;  // no latch behind it
    if (::ioctl(handle, reg == ParportRegister::data ? PPWDATA : PPWCONTROL, &byte) != 0) return errno;
    return 0;
  }

  void parport_close(int handle) override {
    ::ioctl(handle, PPRELEASE);
    ::close(handle);
  }

  std::vector<std::string> kernel_ata_disks() override {
    // libata presents its disks to the SCSI layer with the vendor "ATA".
    std::vector<std::string> disks;
    std::error_code ec;
    for (const auto& dir : std::filesystem::directory_iterator("/sys/block", ec)) {
      const std::string name = dir.path().filename().string();
      if (!name.starts_with("sd")) continue;
      std::istringstream in(first_line(dir.path() / "device" / "vendor"));
      std::string vendor;
      if (in >> vendor && vendor == "ATA") disks.push_back("/dev/" + name);
    }
    std::sort(disks.begin(), disks.end(),
              [](const std::string& a, const std::string& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    return disks;
  }

  std::vector<std::uint16_t> kernel_ata_channels() override {
    // /sys/bus/pci/devices/*/class: "0x01018a" is an IDE controller (0x0101)
    // whose programming interface says, bit 0 for the primary channel and
    // bit 2 for the secondary, that the channel is in native mode (its own
    // ports) rather than at the legacy addresses. A `driver` link: bound.
    constexpr unsigned kIdeClass = 0x0101;
    constexpr unsigned kPrimaryNative = 0x01;
    constexpr unsigned kSecondaryNative = 0x04;
    std::vector<std::uint16_t> channels;
    std::error_code ec;
    for (const auto& dir : std::filesystem::directory_iterator("/sys/bus/pci/devices", ec)) {
      std::istringstream in(first_line(dir.path() / "class"));
      std::string text;
      if (!(in >> text) || !text.starts_with("0x")) continue;
      unsigned value = 0;
      const auto [end, rc] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
      if (rc != std::errc() || (value >> 8) != kIdeClass) continue;
      std::error_code bound;
      if (!std::filesystem::exists(dir.path() / "driver", bound)) continue;
      if ((value & kPrimaryNative) == 0) channels.push_back(0x1F0);
      if ((value & kSecondaryNative) == 0) channels.push_back(0x170);
    }
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    return channels;
  }

  int ata_identify(const std::string& device, std::span<std::uint8_t> block) override {
    constexpr std::uint32_t kIdentifySize = 512;
    if (block.size() < kIdentifySize) return EINVAL;
    const base::Descriptor fd(::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return errno;
    // ATA PASS-THROUGH (16): PIO data-in, one block whose length the sector
    // count gives, IDENTIFY DEVICE.
    unsigned char cdb[16] = {0x85, 4 << 1, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0};
    unsigned char sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = sizeof cdb;
    io.mx_sb_len = sizeof sense;
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.dxfer_len = kIdentifySize;
    io.dxferp = block.data();
    io.cmdp = cdb;
    io.sbp = sense;
    io.timeout = 5000;  // ms
    if (::ioctl(fd.get(), SG_IO, &io) != 0) return errno;
    if (io.host_status != 0 || (io.status != 0 && io.sb_len_wr == 0)) return EIO;
    // The driver's own verdict (its low bits; 0x08 only says sense came
    // back, judged below), and a short transfer: part of the block would be
    // whatever the buffer held before.
    constexpr unsigned kDriverVerdict = 0x07;
    if ((io.driver_status & kDriverVerdict) != 0 || io.resid != 0) return EIO;
    if (io.sb_len_wr > 0) {
      // Descriptor (0x72) or fixed (0x70) sense: only "no sense" and
      // "recovered error" leave the block good.
      const unsigned key = (sense[0] & 0x7F) >= 0x72 ? sense[1] & 0x0F : sense[2] & 0x0F;
      if (key > 1) return EIO;
    }
    return 0;
  }

  bool secure_execution() override { return platform::secure_execution(); }
  bool locked_down() override {
    // "none [integrity] confidentiality": the mode in brackets is in force.
    const std::string modes = first_line("/sys/kernel/security/lockdown");
    return modes.find('[') != std::string::npos && modes.find("[none]") == std::string::npos;
  }
  bool acts_for_root() override { return geteuid() == 0 && !platform::secure_execution(); }
  TrustedFile administrator_ports() override { return read_trusted_file(kAdministratorPorts); }

 private:
  static std::string first_line(const std::filesystem::path& path) { return KernelFiles::first_line(path); }

  KernelFiles files_;
};

}  // namespace

System& linux_system() {
  // Never destroyed: a host platform made later than the first call (the
  // process's default one, a static) is destroyed after it at exit, and its
  // stop still gives back claims and privilege through it. It holds nothing.
  static LinuxSystem* const system = new LinuxSystem;
  return *system;
}

}  // namespace korlix::host
