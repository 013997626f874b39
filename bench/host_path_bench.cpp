// The host platform's driver path against the emulated PC's, in one run: a
// GetPortB through the driver on a machine whose IN costs nothing (a bare
// stand-in for Linux that answers every call at once), against the same
// GetPortB on the emulated PC. What the ratio shows is the host's own
// overhead per request: its policy, its privilege check, its clock.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <Port_32.h>
#include <korlix/emulated/emulated_platform.h>

#include "bench_support.h"
#include <korlix/host/host_platform.h>
#include <korlix/machine/bios_data_area.h>

namespace {

using namespace korlix;
using bench::time_ns;

constexpr Port_32::Word kStatus = 0x379;
constexpr Port_32::Byte kStatusValue = 0x7F;

// Linux as the host platform asks it, answering at once: privilege is
// granted, the BIOS lists LPT1 at 0x378, and every IN of the status
// register reads kStatusValue. No ppdev, no disks.
class BareSystem final : public host::System {
 public:
  int ioperm(std::uint16_t, std::uint32_t, bool) override { return 0; }
  int iopl(int) override { return 0; }
  std::uint32_t in(std::uint16_t port, unsigned) override { return port == kStatus ? kStatusValue : 0xFF; }
  void out(std::uint16_t, unsigned, std::uint32_t) override {}
  int read_physical(std::uint32_t address, std::span<std::uint8_t> into) override {
    namespace bda = machine::bios_data_area;
    if (address != bda::kBase || into.size() > bda::kSize) return 5;  // EIO
    std::memset(into.data(), 0, into.size());
    const std::uint16_t lpt1 = 0x378;
    std::memcpy(&into[bda::kLptTable - bda::kBase], &lpt1, sizeof lpt1);
    return 0;
  }
  std::vector<KernelParport> kernel_parallel_ports() override { return {}; }
  std::vector<FirmwareParport> firmware_parallel_ports() override { return {}; }
  std::vector<PciParport> pci_parallel_ports() override { return {}; }
  int parport_open(unsigned, std::string&) override { return -2; }  // ENOENT
  int parport_read(int, ParportRegister, std::uint8_t&) override { return 9; }  // EBADF
  int parport_write(int, ParportRegister, std::uint8_t) override { return 9; }
  void parport_close(int) override {}
  std::vector<std::string> kernel_ata_disks() override { return {}; }
  std::vector<std::uint16_t> kernel_ata_channels() override { return {}; }
  int ata_identify(const std::string&, std::span<std::uint8_t>) override { return 2; }
  bool secure_execution() override { return false; }
  bool acts_for_root() override { return true; }
  bool locked_down() override { return false; }
  host::TrustedFile administrator_ports() override { return {}; }
};

// A component on one platform: made, used and destroyed with that platform
// installed, as the component reaches the platform only through it.
struct Side {
  explicit Side(platform::Backend& platform) : backend(platform) {
    platform::ScopedBackend use(backend);
    k = std::make_unique<Port_32::TKorlix>(nullptr);
  }
  ~Side() {
    platform::ScopedBackend use(backend);
    k.reset();
  }
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;
  bool open() {
    platform::ScopedBackend use(backend);
    return k->OpenDriver();
  }
  Port_32::Byte status() {
    platform::ScopedBackend use(backend);
    return k->GetPortB(kStatus);
  }
  platform::Backend& backend;
  std::unique_ptr<Port_32::TKorlix> k;
};

// 256 GetPortB of LPT1's status register through the driver, timed.
double status_reads_ns(Port_32::TKorlix& k, Port_32::Byte expected, unsigned& wrong) {
  return time_ns([&] {
    for (int i = 0; i < 256; ++i) wrong += k.GetPortB(kStatus) != expected ? 1u : 0u;
  });
}

void BM_HostPathVsEmulated(benchmark::State& state) {
  constexpr int kReads = 256;
  // The emulated PC as a program gets it with no setup, the driver running.
  emulated::MachineConfig config = emulated::default_machine();
  config.windows.driver = machine::DriverSetup::running;
  emulated::EmulatedPlatform pc(config);
  // The host on the bare machine, in real time as on real hardware.
  BareSystem system;
  host::HostConfig host_config;
  host_config.system = &system;
  host_config.windows.driver = machine::DriverSetup::running;
  host::HostPlatform host(host_config);

  Side on_pc(pc);
  Side on_host(host);
  if (!on_pc.open() || !on_host.open()) {
    state.SkipWithError("the driver did not open");
    return;
  }
  // What each side reads: the emulated PC's LPT1 status, and the bare
  // machine's.
  const Port_32::Byte pc_status = on_pc.status();

  double host_ns = 0;
  double pc_ns = 0;
  unsigned wrong = 0;
  for (auto _ : state) {
    double one = 0;
    {
      platform::ScopedBackend use(host);
      one = status_reads_ns(*on_host.k, kStatusValue, wrong);
    }
    {
      platform::ScopedBackend use(pc);
      pc_ns += status_reads_ns(*on_pc.k, pc_status, wrong);
    }
    host_ns += one;
    state.SetIterationTime(one * 1e-9);
  }
  if (wrong != 0) {
    state.SkipWithError("a GetPortB read the wrong value");
    return;
  }
  const auto n = static_cast<double>(state.iterations()) * kReads;
  state.counters["host_ns_per_request"] = host_ns / n;
  state.counters["emulated_ns_per_request"] = pc_ns / n;
  state.counters["ratio"] = host_ns / pc_ns;
  state.SetLabel("GetPortB driver, host over emulated");
}
BENCHMARK(BM_HostPathVsEmulated)->UseManualTime()->MinTime(0.2);

}  // namespace
