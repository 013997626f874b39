// Time of the emulated machine. Tests run on a virtual clock that Sleep
// advances at once; a program that does no setup gets a real-time clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace korlix::machine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since the clock was created.
  virtual std::uint64_t now_us() const = 0;
  virtual void sleep_ms(std::uint32_t milliseconds) = 0;
  // Lets emulated time pass without blocking the caller, as a device's own
  // timing does (a printer taking its time over a byte). A real-time clock
  // ignores it: there the time passes by itself.
  virtual void advance_us(std::uint64_t microseconds) = 0;
  // Holds the caller for the given microseconds, as a driver's short delay
  // does: advances a virtual clock, busy-waits on a real one.
  virtual void stall_us(std::uint64_t microseconds) = 0;
  virtual bool is_virtual() const noexcept = 0;

 protected:
  Clock() = default;
  Clock(const Clock&) = default;
  Clock& operator=(const Clock&) = default;
};

class VirtualClock final : public Clock {
 public:
  std::uint64_t now_us() const override { return now_us_; }
  void sleep_ms(std::uint32_t milliseconds) override { now_us_ += std::uint64_t{milliseconds} * 1000u; }
  void advance_us(std::uint64_t microseconds) override { now_us_ += microseconds; }
  void stall_us(std::uint64_t microseconds) override { now_us_ += microseconds; }
  bool is_virtual() const noexcept override { return true; }

 private:
  std::uint64_t now_us_ = 0;
};

class RealClock final : public Clock {
 public:
  std::uint64_t now_us() const override;
  void sleep_ms(std::uint32_t milliseconds) override;
  void advance_us(std::uint64_t) override {}
  void stall_us(std::uint64_t microseconds) override;
  bool is_virtual() const noexcept override { return false; }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace korlix::machine
