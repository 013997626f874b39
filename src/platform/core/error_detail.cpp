/*
 * Holds a per-thread line of error words in a fixed 512-byte buffer. Longer text is cut to 511
 * characters plus the terminator.
 */
#include <korlix/platform/error_detail.h>

#include <algorithm>
#include <array>

namespace korlix::platform {
namespace {

thread_local std::array<char, 512> t_detail{};

}  // namespace

void set_error_detail(std::string_view words) noexcept {
  const std::size_t length = std::min(words.size(), t_detail.size() - 1);
  std::copy_n(words.data(), length, t_detail.data());
  t_detail[length] = '\0';
}

void clear_error_detail() noexcept { t_detail[0] = '\0'; }

// The pointer stays the same for the thread, but the next set overwrites the text behind it.
const char* error_detail() noexcept { return t_detail.data(); }

}  // namespace korlix::platform
