// Printing through the strobe/busy handshake on the emulated printer, with
// the application's loop (examples/centronics.h). Two rates per path: bytes
// per second of wall time (what the emulation costs) and bytes per second of
// machine time (what a program on the emulated PC sees; a real standard-mode
// port manages about 150 KB/s).

#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

#include <Port_32.h>
#include <korlix/emulated/platform.h>

#include "centronics.h"

namespace {

using namespace korlix;

void BM_PrintHandshake(benchmark::State& state) {
  emulated::MachineConfig config = emulated::default_machine();
  config.windows.driver = machine::DriverSetup::running;
  config.journal_capacity = 64;
  emulated::EmulatedPlatform pc(config);
  platform::ScopedBackend use(pc);
  Port_32::TKorlix korlix(nullptr);
  korlix.OpenDriver();
  korlix.SetHardAccess(state.range(0) == 0);
  std::vector<std::uint8_t> text(4096);
  std::iota(text.begin(), text.end(), std::uint8_t{0});
  std::uint64_t machine_us = 0;
  for (auto _ : state) {
    const std::uint64_t start = pc.clock().now_us();
    benchmark::DoNotOptimize(centronics::print(korlix, text).sent);
    machine_us += pc.clock().now_us() - start;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["machine_bytes_per_s"] =
      static_cast<double>(state.iterations()) * static_cast<double>(text.size()) * 1e6 / static_cast<double>(machine_us);
  state.SetLabel(state.range(0) == 0 ? "driver" : "direct");
}
BENCHMARK(BM_PrintHandshake)->Arg(0)->Arg(1);

}  // namespace
