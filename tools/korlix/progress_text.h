// The line korlix print shows on a terminal while it prints.
#pragma once

#include <cstddef>
#include <string>

namespace korlix::cli {

// "1536 of 4096 bytes (37%), 1.5 KiB/s": what went out of how much, and the
// rate over `seconds` so far (left out before any time has passed).
std::string progress_text(std::size_t sent, std::size_t total, double seconds);

}  // namespace korlix::cli
