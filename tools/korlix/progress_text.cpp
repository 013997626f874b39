/*
 * Builds the progress line from the bytes sent, the total and the elapsed seconds. It shows a
 * whole percentage and, once time has passed, a rate divided by 1024 until it falls below 1024 or
 * reaches GiB/s.
 */
#include "progress_text.h"

#include <cstdio>

namespace korlix::cli {

std::string progress_text(std::size_t sent, std::size_t total, double seconds) {
  // The percentage is truncated, not rounded, and an empty total counts as done: 1536 of 4096 is
  // 37.5, shown as 37%.
  const unsigned percent = total == 0 ? 100u : static_cast<unsigned>(static_cast<double>(sent) * 100.0 /
                                                                      static_cast<double>(total));
  char text[128];
  int length = std::snprintf(text, sizeof text, "%zu of %zu bytes (%u%%)", sent, total, percent);
  if (seconds > 0.0 && length > 0) {
    double rate = static_cast<double>(sent) / seconds;
    const char* unit = "B/s";
    for (const char* bigger : {"KiB/s", "MiB/s", "GiB/s"}) {
      if (rate < 1024.0) break;
      rate /= 1024.0;
      unit = bigger;
    }
    std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ", %.1f %s", rate, unit);
  }
  return text;
}

}  // namespace korlix::cli
