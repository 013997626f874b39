// Time of the emulated machine. Tests run on a virtual clock that Sleep
// advances at once; a program that does no setup gets a real-time clock.
//
// Every port access reads the clock, often more than once, so a virtual
// clock's time is a plain counter read inline; only a real-time clock asks
// the system.
#pragma once

#include <chrono>
#include <cstdint>

namespace korlix::machine {

class Clock {
 public:
  // Microseconds since the clock was created.
  std::uint64_t now_us() const { return real_time_ ? real_now_us() : virtual_us_; }
  void sleep_ms(std::uint32_t milliseconds) {
    if (real_time_) {
      real_sleep_ms(milliseconds);
    } else {
      virtual_us_ += std::uint64_t{milliseconds} * 1000u;
    }
  }
  // Lets emulated time pass without blocking the caller, as a device's own
  // timing does (a printer taking its time over a byte). A real-time clock
  // ignores it: there the time passes by itself.
  void advance_us(std::uint64_t microseconds) {
    if (!real_time_) virtual_us_ += microseconds;
  }
  // Holds the caller for the given microseconds, as a driver's short delay
  // does: advances a virtual clock, busy-waits on a real one.
  void stall_us(std::uint64_t microseconds) {
    if (real_time_) {
      real_stall_us(microseconds);
    } else {
      virtual_us_ += microseconds;
    }
  }
  bool is_virtual() const noexcept { return !real_time_; }

  explicit Clock(bool real_time) noexcept : real_time_(real_time) {}

 private:
  std::uint64_t real_now_us() const;
  void real_sleep_ms(std::uint32_t milliseconds) const;
  void real_stall_us(std::uint64_t microseconds) const;

  bool real_time_;
  std::uint64_t virtual_us_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Time that passes only when the machine says so.
class VirtualClock final : public Clock {
 public:
  VirtualClock() noexcept : Clock(false) {}
};

// Time that passes by itself, read from the steady clock.
class RealClock final : public Clock {
 public:
  RealClock() noexcept : Clock(true) {}
};

}  // namespace korlix::machine
