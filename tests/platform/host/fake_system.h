// A machine for the host platform's tests: the calls it would make to Linux,
// recorded and answered from tables, so that no test touches a real port.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <utility>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>

#include <korlix/host/system.h>
#include <korlix/machine/bios_data_area.h>

namespace korlix::host::testing {

class FakeSystem final : public System {
 public:
  struct Grant {
    std::uint16_t from;
    std::uint32_t count;
    std::thread::id thread;
    bool on = true;  // false: given back
  };

  // What the kernel answers.
  int ioperm_error = 0;
  std::optional<std::uint16_t> ioperm_refused_at;  // a grant of the range from this port fails (EPERM)
  int iopl_error = 0;
  int physical_error = 0;  // /dev/mem
  std::array<std::uint8_t, machine::bios_data_area::kSize> bios_data_area{};
  std::vector<KernelParport> kernel_ports;
  std::vector<FirmwareParport> firmware_ports;  // what /sys/bus/pnp describes
  std::vector<PciParport> pci_ports;            // the PCI parallel cards /sys/bus/pci lists
  // ppdev: which /dev/parportN open (their error otherwise), and what each
  // register holds.
  std::map<unsigned, int> parport_open_errors;  // number -> errno; absent: opens
  std::map<unsigned, std::string> parport_holders;  // number -> who holds it: EBUSY
  int parport_io_error = 0;  // what every ppdev read and write fails with (0: none)
  std::optional<unsigned> parport_io_fails_after;  // with parport_io_error: that many go through first
  std::map<std::pair<int, int>, std::uint8_t> parport_registers;  // (handle, register) -> value
  std::vector<int> closed_parports;
  // The kernel's ATA disks and their IDENTIFY blocks.
  std::vector<std::string> ata_disks;
  std::vector<std::uint16_t> ata_channels;  // legacy channels a kernel driver drives
  std::map<std::string, std::array<std::uint8_t, 512>> identify_blocks;
  // Secure-execution mode, and the administrator's file as read.
  bool secure = false;
  bool root = true;  // the process acts for root (never in secure-execution mode)
  bool lockdown = false;  // Secure Boot's lockdown: ioperm and iopl refused even to root
  TrustedFile administrator_file;
  // Port contents: a write stores, a read gives what was stored (all ones
  // where nothing was).
  std::map<std::uint16_t, std::uint32_t> ports;

  // What was asked.
  std::vector<Grant> ioperm_calls;
  int iopl_calls = 0;
  std::vector<int> iopl_levels;  // each call's level, in order
  std::vector<std::string> accesses;  // "in 0x379", "out 0x378 0x55"

  void set_lpt_table(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    const std::uint16_t table[3] = {a, b, c};
    std::memcpy(&bios_data_area[machine::bios_data_area::kLptTable - machine::bios_data_area::kBase], table, 6);
  }

  bool secure_execution() override { return secure; }
  bool acts_for_root() override { return root && !secure; }
  bool locked_down() override { return lockdown; }
  TrustedFile administrator_ports() override { return administrator_file; }

  int ioperm(std::uint16_t from, std::uint32_t count, bool on) override {
    std::lock_guard lock(mutex_);
    ioperm_calls.push_back({from, count, std::this_thread::get_id(), on});
    if (on && ioperm_refused_at == from) return 1;  // EPERM
    const int error = on ? ioperm_error : 0;
    if (error == 0) {
      auto& ports_held = held_[std::this_thread::get_id()];
      for (std::uint32_t p = from; p < std::uint32_t{from} + count && p < 0x10000; ++p) ports_held.set(p, on);
    }
    return error;
  }
  int iopl(int level) override {
    std::lock_guard lock(mutex_);
    if (level != 0) ++iopl_calls;
    iopl_levels.push_back(level);
    const int error = level != 0 ? iopl_error : 0;
    if (error == 0) levels_[std::this_thread::get_id()] = level;
    return error;
  }

  // Whether any thread holds I/O privilege now (what a child it made would
  // start with), and the accesses a thread made without it (which the
  // processor would have refused).
  bool anyone_privileged() const {
    std::lock_guard lock(mutex_);
    for (const auto& [thread, ports_held] : held_) {
      if (ports_held.any()) return true;
    }
    for (const auto& [thread, level] : levels_) {
      if (level != 0) return true;
    }
    return false;
  }
  std::vector<std::string> unprivileged;
  // For each port access: whether the thread's signals were all held off.
  std::vector<bool> signals_blocked_at_access;

  std::uint32_t in(std::uint16_t port, unsigned width) override {
    std::lock_guard lock(mutex_);
    check_privilege("in", port, width);
    accesses.push_back("in " + hex(port));
    const auto it = ports.find(port);
    return it != ports.end() ? it->second : (width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu);
  }
  void out(std::uint16_t port, unsigned width, std::uint32_t value) override {
    std::lock_guard lock(mutex_);
    check_privilege("out", port, width);
    accesses.push_back("out " + hex(port) + " " + hex(value));
    ports[port] = value;
  }
  int read_physical(std::uint32_t address, std::span<std::uint8_t> into) override {
    if (physical_error != 0) return physical_error;
    if (address != machine::bios_data_area::kBase || into.size() > bios_data_area.size()) return 5;  // EIO
    std::memcpy(into.data(), bios_data_area.data(), into.size());
    return 0;
  }
  std::vector<KernelParport> kernel_parallel_ports() override { return kernel_ports; }
  std::vector<FirmwareParport> firmware_parallel_ports() override { return firmware_ports; }
  std::vector<PciParport> pci_parallel_ports() override { return pci_ports; }

  int parport_open(unsigned number, std::string& holder) override {
    std::lock_guard lock(mutex_);
    accesses.push_back("open parport" + std::to_string(number));
    holder.clear();
    if (const auto it = parport_holders.find(number); it != parport_holders.end()) {
      holder = it->second;
      return -16;  // EBUSY
    }
    if (const auto it = parport_open_errors.find(number); it != parport_open_errors.end()) return -it->second;
    return 100 + static_cast<int>(number);
  }
  int parport_read(int handle, ParportRegister reg, std::uint8_t& value) override {
    std::lock_guard lock(mutex_);
    accesses.push_back("ppdev read " + std::to_string(handle) + "." + std::to_string(static_cast<int>(reg)));
    if (parport_io_fails()) return parport_io_error;
    const auto it = parport_registers.find({handle, static_cast<int>(reg)});
    value = it != parport_registers.end() ? it->second : 0xFF;
    return 0;
  }
  int parport_write(int handle, ParportRegister reg, std::uint8_t value) override {
    std::lock_guard lock(mutex_);
    accesses.push_back("ppdev write " + std::to_string(handle) + "." + std::to_string(static_cast<int>(reg)) + " " +
                       hex(value));
    if (parport_io_fails()) return parport_io_error;
    parport_registers[{handle, static_cast<int>(reg)}] = value;
    return 0;
  }
  void parport_close(int handle) override {
    std::lock_guard lock(mutex_);
    closed_parports.push_back(handle);
  }

  std::vector<std::string> kernel_ata_disks() override { return ata_disks; }
  std::vector<std::uint16_t> kernel_ata_channels() override { return ata_channels; }
  int ata_identify(const std::string& device, std::span<std::uint8_t> block) override {
    const auto it = identify_blocks.find(device);
    if (it == identify_blocks.end()) return 5;  // EIO
    std::memcpy(block.data(), it->second.data(), 512);
    return 0;
  }

 private:
  // Whether this ppdev access fails (called with the mutex held).
  bool parport_io_fails() {
    if (parport_io_error == 0) return false;
    if (!parport_io_fails_after) return true;
    if (*parport_io_fails_after == 0) return true;
    --*parport_io_fails_after;
    return false;
  }
  void check_privilege(const char* what, std::uint16_t port, unsigned width) {
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    signals_blocked_at_access.push_back(sigismember(&blocked, SIGUSR1) == 1 && sigismember(&blocked, SIGCHLD) == 1 &&
                                        sigismember(&blocked, SIGINT) == 1);
    const std::thread::id self = std::this_thread::get_id();
    if (const auto it = levels_.find(self); it != levels_.end() && it->second == 3) return;
    const auto it = held_.find(self);
    for (unsigned i = 0; i < width; ++i) {
      if (it == held_.end() || !it->second.test(std::uint32_t{port} + i)) {
        unprivileged.push_back(std::string(what) + " " + hex(port));
        return;
      }
    }
  }
  static std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
  }
  mutable std::mutex mutex_;
  std::map<std::thread::id, std::bitset<0x10000>> held_;
  std::map<std::thread::id, int> levels_;
};

}  // namespace korlix::host::testing
