// What the benchmarks share: the machine they measure on and how they time
// one side of a comparison.
#pragma once

#include <chrono>
#include <utility>

#include <korlix/emulated/emulated_platform.h>

namespace korlix::bench {

// The default machine with the driver running, and a journal small enough
// that keeping it does not dominate the measurement.
inline emulated::MachineConfig quiet_machine() {
  emulated::MachineConfig config = emulated::default_machine();
  config.windows.driver = machine::DriverSetup::running;
  config.journal_capacity = 64;
  return config;
}

// Wall time of one call of f, in nanoseconds.
template <class F>
double time_ns(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  std::forward<F>(f)();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace korlix::bench
