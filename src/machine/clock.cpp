/*
 * Clock's real-time primitives: microseconds elapsed since start_ on the steady clock, a thread
 * sleep, and a stall that busy-waits on real_now_us until the deadline has passed.
 */
#include <korlix/machine/clock.h>

#include <thread>

namespace korlix::machine {

std::uint64_t Clock::real_now_us() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

void Clock::real_sleep_ms(std::uint32_t milliseconds) const {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void Clock::real_stall_us(std::uint64_t microseconds) const {
  const std::uint64_t until = real_now_us() + microseconds;
  while (real_now_us() < until) {
  }
}

}  // namespace korlix::machine
