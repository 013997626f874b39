// Printing through the strobe/busy handshake on the emulated printer, with
// the application's loop (examples/centronics.h), byte by byte and in port
// command lists, both in the same run.
//
// Each iteration prints the same 4 KiB both ways and checks, outside the
// times, that the paper grew by exactly those bytes and that the printer saw
// no misuse. The counters: kB per second of wall time (what the emulation
// costs) and of machine time (what a program on the emulated PC sees; a real
// standard-mode port manages about 150 kB/s) for each way, and the ratio of
// the two wall rates, batched over byte by byte.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

#include <Port_32.h>
#include <korlix/emulated/emulated_platform.h>

#include "bench_support.h"

#include <korlix/printing/centronics.h>

namespace {

using namespace korlix;

struct Way {
  double wall_ns = 0;
  std::uint64_t machine_us = 0;
};

void BM_PrintBatchedVsByteByByte(benchmark::State& state) {
  const bool driver = state.range(0) == 0;
  emulated::EmulatedPlatform pc(bench::quiet_machine());
  platform::ScopedBackend use(pc);
  Port_32::TKorlix korlix(nullptr);
  korlix.OpenDriver();
  korlix.SetHardAccess(driver);
  std::vector<std::uint8_t> text(4096);
  std::iota(text.begin(), text.end(), std::uint8_t{0});
  const machine::Printer& printer = *pc.printer();

  // The paper ends with the text, and nothing went wrong on the way.
  const auto printed_right = [&](const centronics::Result& result) {
    const std::vector<std::uint8_t>& paper = printer.printed();
    return result.stop == centronics::Stop::none && result.sent == text.size() && paper.size() >= text.size() &&
           std::equal(text.begin(), text.end(), paper.end() - static_cast<std::ptrdiff_t>(text.size())) &&
           printer.misuses().empty();
  };
  const auto timed = [&](Way& way, auto&& print) {
    const std::uint64_t machine_start = pc.clock().now_us();
    const auto start = std::chrono::steady_clock::now();
    const centronics::Result result = print();
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    way.wall_ns += ns;
    way.machine_us += pc.clock().now_us() - machine_start;
    return std::pair{result, ns};
  };

  Way by_byte;
  Way batched;
  for (auto _ : state) {
    const auto [one, one_ns] = timed(by_byte, [&] { return centronics::print(korlix, text); });
    if (!printed_right(one)) {
      state.SkipWithError("byte by byte: the paper is not the text");
      return;
    }
    const auto [many, many_ns] = timed(batched, [&] { return centronics::print_batched(korlix, text); });
    if (!printed_right(many)) {
      state.SkipWithError("batched: the paper is not the text");
      return;
    }
    state.SetIterationTime((one_ns + many_ns) * 1e-9);
  }
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(text.size());
  const auto kb_per_s = [&](double ns) { return bytes / ns * 1e6; };
  const auto machine_kb_per_s = [&](std::uint64_t us) { return bytes / static_cast<double>(us) * 1e3; };
  state.counters["byte_kB_per_s"] = kb_per_s(by_byte.wall_ns);
  state.counters["batched_kB_per_s"] = kb_per_s(batched.wall_ns);
  state.counters["ratio"] = by_byte.wall_ns / batched.wall_ns;
  state.counters["byte_machine_kB_per_s"] = machine_kb_per_s(by_byte.machine_us);
  state.counters["batched_machine_kB_per_s"] = machine_kb_per_s(batched.machine_us);
  state.SetLabel(driver ? "driver" : "direct");
}
BENCHMARK(BM_PrintBatchedVsByteByByte)->ArgName("direct")->Arg(0)->Arg(1)->UseManualTime()->MinTime(0.2);

}  // namespace
