// Round trips through the emulated platform: what one driver request and one
// whole open/close cost on the virtual clock's machine.

#include <benchmark/benchmark.h>

#include <array>

#include <Port_32.h>
#include <korlix/emulated/emulated_platform.h>

#include "bench_support.h"
#include <korlix/korlixhw/protocol.h>

namespace {

using namespace korlix;
using bench::quiet_machine;

// One 48-byte request (a port read) through DeviceIoControl, the I/O manager
// and the stand-in driver.
void BM_DriverRequest(benchmark::State& state) {
  emulated::EmulatedPlatform pc(quiet_machine());
  const win32::HANDLE h = pc.CreateFileA("\\\\.\\KORLIXHW", win32::GENERIC_READ | win32::GENERIC_WRITE, 0, nullptr,
                                         win32::OPEN_EXISTING, win32::FILE_ATTRIBUTE_NORMAL, nullptr);
  std::array<std::uint32_t, 12> block{};
  block[7] = 0x80;
  const auto code = korlixhw::control_code(machine::Flavour::nt, 11);
  for (auto _ : state) {
    win32::DWORD returned = 0;
    benchmark::DoNotOptimize(pc.DeviceIoControl(h, code, block.data(), 48, block.data(), 48, &returned, nullptr));
  }
  pc.CloseHandle(h);
}
BENCHMARK(BM_DriverRequest);

// OpenDriver and CloseDriver with a running driver (pauses are virtual).
void BM_OpenClose(benchmark::State& state) {
  emulated::EmulatedPlatform pc(quiet_machine());
  platform::ScopedBackend use(pc);
  Port_32::TKorlix korlix(nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(korlix.OpenDriver());
    korlix.CloseDriver();
  }
}
BENCHMARK(BM_OpenClose);

}  // namespace
