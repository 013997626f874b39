// Port access costs on the emulated platform, each measured against its floor
// in the same run: a component call against the port bus doing the same
// accesses, a command list against the single requests it stands for.
//
// Each benchmark times both sides in its loop and reports them as counters
// (nanoseconds per access or per run) with their ratio; the benchmark's own
// time is the component's side. Whatever the timed calls move is checked once
// before the loop, and the work that only sets a side up (filling or
// emptying the FIFO card) is left out of the times.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <Port_32.h>
#include <korlix/emulated/emulated_platform.h>

#include "bench_support.h"

namespace {

using namespace korlix;
using bench::quiet_machine;
using bench::time_ns;

constexpr Port_32::Word kData = 0x300;
constexpr Port_32::Word kCount = 0x304;
constexpr Port_32::Word kScratch = 0x307;

struct Open {
  explicit Open(bool driver) : pc(quiet_machine()), use(pc), korlix(nullptr) {
    korlix.OpenDriver();
    korlix.SetHardAccess(driver);
  }
  machine::PortBus& bus() { return pc.pc().bus(); }
  emulated::EmulatedPlatform pc;
  platform::ScopedBackend use;
  Port_32::TKorlix korlix;
};

const char* path_name(bool driver) { return driver ? "driver" : "direct"; }

// The two sides of a comparison, summed over the iterations.
struct Sides {
  double component_ns = 0;
  double floor_ns = 0;

  void report(benchmark::State& state, double per, const char* unit) const {
    const auto n = static_cast<double>(state.iterations()) * per;
    state.counters[std::string("component_ns_per_") + unit] = component_ns / n;
    state.counters[std::string("floor_ns_per_") + unit] = floor_ns / n;
    state.counters["ratio"] = component_ns / floor_ns;
  }
};

// GetPortB (Arg 0 = 0) or SetPortB (1) on the FIFO card's scratch register,
// 256 at a time, against the same 256 accesses on the port bus. Arg 1: the
// driver path (0) or the direct path (1).
void BM_SinglePortVsBus(benchmark::State& state) {
  const bool write = state.range(0) == 1;
  const bool driver = state.range(1) == 0;
  Open o(driver);
  machine::PortBus& bus = o.bus();
  constexpr int kAccesses = 256;

  o.korlix.SetPortB(kScratch, 0x5A);
  if (o.korlix.GetPortB(kScratch) != 0x5A || bus.read(kScratch, machine::Width::byte) != 0x5A) {
    state.SkipWithError("the scratch register does not hold what was written");
    return;
  }
  Sides sides;
  for (auto _ : state) {
    const double component = time_ns([&] {
      for (int i = 0; i < kAccesses; ++i) {
        if (write) {
          o.korlix.SetPortB(kScratch, static_cast<Port_32::Byte>(i));
        } else {
          benchmark::DoNotOptimize(o.korlix.GetPortB(kScratch));
        }
      }
    });
    sides.floor_ns += time_ns([&] {
      for (int i = 0; i < kAccesses; ++i) {
        if (write) {
          bus.write(kScratch, machine::Width::byte, static_cast<std::uint32_t>(i));
        } else {
          benchmark::DoNotOptimize(bus.read(kScratch, machine::Width::byte));
        }
      }
    });
    sides.component_ns += component;
    state.SetIterationTime(component * 1e-9);
  }
  sides.report(state, kAccesses, "access");
  state.SetLabel(std::string(write ? "SetPortB " : "GetPortB ") + path_name(driver));
}
BENCHMARK(BM_SinglePortVsBus)
    ->ArgNames({"write", "direct"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->MinTime(0.2);

// Runs through the FIFO card's data register, 32 KiB of real data each:
// Arg 0 bytes (1) or words (2), Arg 1 read (0) or write (1), Arg 2 the
// driver path (0) or the direct path (1). The floor is the same run as
// single accesses of that width on the port bus. A read finds the card
// filled beforehand; a write finds it empty.
class FifoRun {
 public:
  static constexpr std::size_t kBytes = 32 * 1024;

  FifoRun(Open& o, int width) : o_(o), width_(width), pattern_(kBytes), buffer_(kBytes) {
    for (std::size_t i = 0; i < kBytes; ++i) pattern_[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  }

  void fill() {
    empty();
    for (std::size_t i = 0; i < kBytes; i += 4) {
      std::uint32_t dword;
      std::memcpy(&dword, &pattern_[i], 4);
      o_.bus().write(kData, machine::Width::dword, dword);
    }
  }
  void empty() { o_.bus().write(kCount, machine::Width::byte, 0); }

  void component_read() {
    if (width_ == 1) {
      o_.korlix.ReadPortFIFO(kData, static_cast<Port_32::Word>(kBytes), buffer_.data());
    } else {
      o_.korlix.ReadPortWFIFO(kData, static_cast<Port_32::Word>(kBytes / 2), buffer_.data());
    }
  }
  void component_write() {
    if (width_ == 1) {
      o_.korlix.WritePortFIFO(kData, static_cast<Port_32::Word>(kBytes), pattern_.data());
    } else {
      o_.korlix.WritePortWFIFO(kData, static_cast<Port_32::Word>(kBytes / 2), pattern_.data());
    }
  }
  void bus_read() {
    machine::PortBus& bus = o_.bus();
    if (width_ == 1) {
      for (std::size_t i = 0; i < kBytes; ++i) buffer_[i] = static_cast<std::uint8_t>(bus.read(kData, machine::Width::byte));
    } else {
      for (std::size_t i = 0; i < kBytes; i += 2) {
        const auto word = static_cast<std::uint16_t>(bus.read(kData, machine::Width::word));
        std::memcpy(&buffer_[i], &word, 2);
      }
    }
  }
  void bus_write() {
    machine::PortBus& bus = o_.bus();
    if (width_ == 1) {
      for (std::size_t i = 0; i < kBytes; ++i) bus.write(kData, machine::Width::byte, pattern_[i]);
    } else {
      for (std::size_t i = 0; i < kBytes; i += 2) {
        std::uint16_t word;
        std::memcpy(&word, &pattern_[i], 2);
        bus.write(kData, machine::Width::word, word);
      }
    }
  }

  bool read_back_matches() const { return buffer_ == pattern_; }
  bool card_holds_pattern() const { return o_.pc.fifo_card()->contents() == pattern_; }
  void clear_buffer() { std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0}); }

 private:
  Open& o_;
  int width_;
  std::vector<std::uint8_t> pattern_;
  std::vector<std::uint8_t> buffer_;
};

void BM_FifoVsBus(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const bool write = state.range(1) == 1;
  const bool driver = state.range(2) == 0;
  Open o(driver);
  FifoRun run(o, width);

  // Both sides move the data they are meant to, checked once.
  bool right = true;
  if (write) {
    run.empty();
    run.component_write();
    right = right && run.card_holds_pattern();
    run.empty();
    run.bus_write();
    right = right && run.card_holds_pattern();
  } else {
    run.fill();
    run.clear_buffer();
    run.component_read();
    right = right && run.read_back_matches();
    run.fill();
    run.clear_buffer();
    run.bus_read();
    right = right && run.read_back_matches();
  }
  if (!right) {
    state.SkipWithError("the FIFO run did not move the data");
    return;
  }

  Sides sides;
  for (auto _ : state) {
    double component = 0;
    if (write) {
      run.empty();
      component = time_ns([&] { run.component_write(); });
      run.empty();
      sides.floor_ns += time_ns([&] { run.bus_write(); });
    } else {
      run.fill();
      component = time_ns([&] { run.component_read(); });
      run.fill();
      sides.floor_ns += time_ns([&] { run.bus_read(); });
    }
    sides.component_ns += component;
    state.SetIterationTime(component * 1e-9);
  }
  sides.report(state, FifoRun::kBytes, "byte");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(FifoRun::kBytes));
  state.SetLabel(std::string(write ? "write " : "read ") + (width == 1 ? "bytes " : "words ") + path_name(driver));
}
BENCHMARK(BM_FifoVsBus)
    ->ArgNames({"width", "write", "direct"})
    ->ArgsProduct({{1, 2}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->MinTime(0.2);

// One PortControl request of 256 reads against the 256 single requests
// (GetPortB through the driver) that do the same. The ratio is single over
// list: how many times the list is cheaper.
void BM_PortControlVsSingleRequests(benchmark::State& state) {
  constexpr int kCommands = 256;
  constexpr Port_32::Byte kValue = 0xA5;
  Open o(true);
  o.korlix.SetPortB(kScratch, kValue);
  std::vector<Port_32::TPortCommand> list(kCommands, Port_32::TPortCommand{Port_32::pcRead, 0, kScratch});
  // Every element done, nothing else flagged, and the value read.
  const auto list_right = [&] {
    for (const Port_32::TPortCommand& c : list) {
      if (c.Command != (Port_32::pcRead | Port_32::pcDone) || c.Value != kValue) return false;
    }
    return true;
  };

  double list_ns = 0;
  double single_ns = 0;
  for (auto _ : state) {
    for (Port_32::TPortCommand& c : list) c = {Port_32::pcRead, 0, kScratch};
    const double one = time_ns([&] { o.korlix.PortControl(list.data(), kCommands); });
    if (!list_right()) {
      state.SkipWithError("the command list came back with an element not done");
      return;
    }
    unsigned wrong = 0;
    single_ns += time_ns([&] {
      for (int i = 0; i < kCommands; ++i) wrong += o.korlix.GetPortB(kScratch) != kValue ? 1u : 0u;
    });
    if (wrong != 0) {
      state.SkipWithError("a single request read the wrong value");
      return;
    }
    list_ns += one;
    state.SetIterationTime(one * 1e-9);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["list_ns"] = list_ns / n;
  state.counters["single_requests_ns"] = single_ns / n;
  state.counters["ratio"] = single_ns / list_ns;
  state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_PortControlVsSingleRequests)->UseManualTime()->MinTime(0.2);

}  // namespace
