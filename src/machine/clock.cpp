#include <korlix/machine/clock.h>

#include <thread>

namespace korlix::machine {

std::uint64_t RealClock::now_us() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

void RealClock::sleep_ms(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void RealClock::stall_us(std::uint64_t microseconds) {
  const std::uint64_t until = now_us() + microseconds;
  while (now_us() < until) {
  }
}

}  // namespace korlix::machine
