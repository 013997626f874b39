// Port access costs on the emulated platform: the driver path against the
// direct path, block transfers against the device model alone, and command
// lists against single requests.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <Port_32.h>
#include <korlix/emulated/platform.h>

namespace {

using namespace korlix;

constexpr Port_32::Word kData = 0x300;
constexpr Port_32::Word kScratch = 0x307;

emulated::MachineConfig quiet_machine() {
  emulated::MachineConfig config = emulated::default_machine();
  config.windows.driver = machine::DriverSetup::running;
  config.journal_capacity = 64;
  return config;
}

struct Open {
  Open() : pc(quiet_machine()), use(pc), korlix(nullptr) { korlix.OpenDriver(); }
  emulated::EmulatedPlatform pc;
  platform::ScopedBackend use;
  Port_32::TKorlix korlix;
};

void BM_GetPortB_Driver(benchmark::State& state) {
  Open o;
  for (auto _ : state) benchmark::DoNotOptimize(o.korlix.GetPortB(kScratch));
}
BENCHMARK(BM_GetPortB_Driver);

void BM_GetPortB_Direct(benchmark::State& state) {
  Open o;
  o.korlix.SetHardAccess(false);
  for (auto _ : state) benchmark::DoNotOptimize(o.korlix.GetPortB(kScratch));
}
BENCHMARK(BM_GetPortB_Direct);

// The device model alone: the same register read through the port bus.
void BM_BusRead64K(benchmark::State& state) {
  Open o;
  machine::PortBus& bus = o.pc.pc().bus();
  const auto width = state.range(0) == 1 ? machine::Width::byte : machine::Width::word;
  for (auto _ : state) {
    for (int i = 0; i < 65536 / state.range(0); ++i) benchmark::DoNotOptimize(bus.read(kData, width));
  }
  state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_BusRead64K)->Arg(1)->Arg(2);

// A 64 KiB run through the card's data register: Arg 0 bytes (1) or words
// (2), Arg 1 the driver path (0) or the direct path (1).
void BM_ReadPortFIFO64K(benchmark::State& state) {
  Open o;
  o.korlix.SetHardAccess(state.range(1) == 0);
  std::vector<std::uint8_t> buffer(65536);
  for (auto _ : state) {
    if (state.range(0) == 1) {
      o.korlix.ReadPortFIFO(kData, 65535, buffer.data());
    } else {
      o.korlix.ReadPortWFIFO(kData, 32768, buffer.data());
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * 65536);
  state.SetLabel(state.range(1) == 0 ? "driver" : "direct");
}
BENCHMARK(BM_ReadPortFIFO64K)->Args({1, 0})->Args({2, 0})->Args({1, 1})->Args({2, 1});

void BM_Memcpy64K(benchmark::State& state) {
  std::vector<std::uint8_t> from(65536, 0x5A);
  std::vector<std::uint8_t> to(65536);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_Memcpy64K);

void BM_PortControl256(benchmark::State& state) {
  Open o;
  std::vector<Port_32::TPortCommand> list(256, Port_32::TPortCommand{Port_32::pcRead, 0, kScratch});
  for (auto _ : state) {
    o.korlix.PortControl(list.data(), 256);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_PortControl256);

void BM_SingleRequests256(benchmark::State& state) {
  Open o;
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) benchmark::DoNotOptimize(o.korlix.GetPortB(kScratch));
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_SingleRequests256);

}  // namespace
