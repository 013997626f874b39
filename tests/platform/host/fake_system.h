// A machine for the host platform's tests: the calls it would make to Linux,
// recorded and answered from tables, so that no test touches a real port.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <korlix/host/system.h>
#include <korlix/machine/bios_data_area.h>

namespace korlix::host::testing {

class FakeSystem final : public System {
 public:
  struct Grant {
    std::uint16_t from;
    std::uint32_t count;
    std::thread::id thread;
  };

  // What the kernel answers.
  int ioperm_error = 0;
  int iopl_error = 0;
  int physical_error = 0;  // /dev/mem
  std::array<std::uint8_t, machine::bios_data_area::kSize> bios_data_area{};
  std::vector<std::uint16_t> kernel_ports;
  // Port contents: a write stores, a read gives what was stored (all ones
  // where nothing was).
  std::map<std::uint16_t, std::uint32_t> ports;

  // What was asked.
  std::vector<Grant> ioperm_calls;
  int iopl_calls = 0;
  std::vector<std::string> accesses;  // "in 0x379", "out 0x378 0x55"

  void set_lpt_table(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    const std::uint16_t table[3] = {a, b, c};
    std::memcpy(&bios_data_area[machine::bios_data_area::kLptTable - machine::bios_data_area::kBase], table, 6);
  }

  int ioperm(std::uint16_t from, std::uint32_t count) override {
    std::lock_guard lock(mutex_);
    ioperm_calls.push_back({from, count, std::this_thread::get_id()});
    return ioperm_error;
  }
  int iopl3() override {
    std::lock_guard lock(mutex_);
    ++iopl_calls;
    return iopl_error;
  }
  std::uint32_t in(std::uint16_t port, unsigned width) override {
    std::lock_guard lock(mutex_);
    accesses.push_back("in " + hex(port));
    const auto it = ports.find(port);
    return it != ports.end() ? it->second : (width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu);
  }
  void out(std::uint16_t port, unsigned, std::uint32_t value) override {
    std::lock_guard lock(mutex_);
    accesses.push_back("out " + hex(port) + " " + hex(value));
    ports[port] = value;
  }
  int read_physical(std::uint32_t address, std::span<std::uint8_t> into) override {
    if (physical_error != 0) return physical_error;
    if (address != machine::bios_data_area::kBase || into.size() > bios_data_area.size()) return 5;  // EIO
    std::memcpy(into.data(), bios_data_area.data(), into.size());
    return 0;
  }
  std::vector<std::uint16_t> kernel_parallel_ports() override { return kernel_ports; }

 private:
  static std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
  }
  std::mutex mutex_;
};

}  // namespace korlix::host::testing
