#include "driver_paths.h"

#include <algorithm>

namespace Port_32::link {

std::string_view c_text(std::span<const char> field) noexcept {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return {field.data(), static_cast<std::size_t>(end - field.begin())};
}

void store_c_text(std::span<char> field, std::string_view text) noexcept {
  if (field.empty()) return;
  const std::size_t n = std::min(text.size(), field.size() - 1);
  std::copy_n(text.data(), n, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), '\0');
}

}  // namespace Port_32::link
