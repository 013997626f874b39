// What Linux tells anyone about the machine's parallel ports, read from its
// files under a root (/ on a real machine, a directory tree in a test):
// - the parport layer: /proc/sys/dev/parport/parportN/base-addr and, for
//   who holds a port, .../devices/active;
// - the PnP layer: /sys/bus/pnp/devices/*, what the firmware describes;
// - the PCI bus: /sys/bus/pci/devices/*, its class 0x0701 functions (a
//   PCI or PCIe parallel card) with their I/O resources.
// None of it needs privilege or /dev/mem.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/host/system.h>

namespace korlix::host {

class KernelFiles {
 public:
  explicit KernelFiles(std::filesystem::path root = "/") : root_(std::move(root)) {}

  std::vector<System::KernelParport> kernel_parallel_ports() const;
  std::vector<System::FirmwareParport> firmware_parallel_ports() const;
  std::vector<System::PciParport> pci_parallel_ports() const;
  // Who the parport layer says holds parportN ("lp0"); empty when nobody
  // does ("none") or it cannot be read.
  std::string parport_holder(unsigned number) const;
  // The ppdev device of parportN, and whether the parport layer has it.
  std::filesystem::path parport_device(unsigned number) const;
  bool parport_known(unsigned number) const;

  // What a small kernel file holds (at most 1 KiB), and its first line;
  // empty when it cannot be read.
  static std::string whole_file(const std::filesystem::path& path);
  static std::string first_line(const std::filesystem::path& path);

 private:
  std::filesystem::path under(std::string_view path) const { return root_ / std::filesystem::path(path).relative_path(); }

  std::filesystem::path root_;
};

}  // namespace korlix::host
