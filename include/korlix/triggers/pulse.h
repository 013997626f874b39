// A trigger pulse on a parallel port's data lines, as EEG and psychophysics
// set-ups take them: the code put on the lines in one write, held for a set
// width, then the lines put to rest (0 by default), so that the same code
// twice in a row is seen twice. The width is held on the platform's
// performance counter; the last two milliseconds, or all of a shorter
// width, by polling it, as a sleep commonly wakes a millisecond or more
// late. Header-only, for whichever edition of the component the program
// links.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include <Port_32.h>
#include <korlix/platform/win32_calls.h>

namespace korlix::triggers {

// The longest width taken: an hour is no trigger, and a width in
// milliseconds typed as seconds is caught here rather than held.
inline constexpr double kMaxPulseSeconds = 60.0;
// What is left to a sleep-free wait at the end of a pulse.
inline constexpr double kPolledSeconds = 0.002;

enum class WidthProblem { none, not_a_number, negative, too_long };

inline WidthProblem check_width(double seconds) noexcept {
  if (std::isnan(seconds) || std::isinf(seconds)) return WidthProblem::not_a_number;
  if (seconds < 0) return WidthProblem::negative;
  if (seconds > kMaxPulseSeconds) return WidthProblem::too_long;
  return WidthProblem::none;
}

inline const char* describe(WidthProblem problem) noexcept {
  switch (problem) {
    case WidthProblem::none: return "a width";
    case WidthProblem::not_a_number: return "a width is a finite number of seconds";
    case WidthProblem::negative: return "a width is zero seconds or more";
    case WidthProblem::too_long: return "a width is at most 60 seconds";
  }
  return "a width";
}

// The performance counter; nothing where the platform has none. Waits are
// counted in whole counts: seconds as doubles of a large count lose the
// last digits, and a width would come out a hair short.
class Stopwatch {
 public:
  Stopwatch() noexcept {
    win32::LARGE_INTEGER frequency{};
    if (win32::QueryPerformanceFrequency(&frequency) != 0 && frequency.QuadPart > 0) per_second_ = frequency.QuadPart;
  }
  bool works() const noexcept { return per_second_ > 0; }
  std::int64_t now() const noexcept {
    win32::LARGE_INTEGER count{};
    win32::QueryPerformanceCounter(&count);
    return count.QuadPart;
  }
  // The counts that make up at least `seconds`.
  std::int64_t counts(double seconds) const noexcept {
    return static_cast<std::int64_t>(std::ceil(seconds * static_cast<double>(per_second_)));
  }
  double seconds(std::int64_t counts) const noexcept {
    return static_cast<double>(counts) / static_cast<double>(per_second_);
  }

 private:
  std::int64_t per_second_ = 0;
};

// Puts `value` on the data register at `data_port`, holds it `seconds`
// (checked first: see check_width), then writes `rest`. The width achieved:
// from the return of the first write to the return of the second, on the
// same counter, never less than `seconds`. Nothing where the platform has
// no counter; a write the platform fails leaves its error as the component
// does.
inline std::optional<double> pulse(Port_32::TKorlix& k, Port_32::Word data_port, Port_32::Byte value, double seconds,
                                   Port_32::Byte rest = 0) {
  const Stopwatch clock;
  if (!clock.works() || check_width(seconds) != WidthProblem::none) return std::nullopt;
  k.SetPortB(data_port, value);
  const std::int64_t start = clock.now();
  const std::int64_t until = start + clock.counts(seconds);
  if (seconds > kPolledSeconds) {
    win32::Sleep(static_cast<win32::DWORD>((seconds - kPolledSeconds) * 1000.0));
  }
  while (clock.now() < until) {
  }
  k.SetPortB(data_port, rest);
  const double held = clock.seconds(clock.now() - start);
  return held < seconds ? seconds : held;  // the last digit of a division, not time short
}

}  // namespace korlix::triggers
