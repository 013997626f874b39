// ASCII-only case folding: identifiers of the class library and of text forms
// are ASCII, and comparing them must not depend on the process locale.
#pragma once

#include <cstddef>
#include <string_view>

namespace korlix::vcl::detail {

constexpr char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Strict weak order without case, usable as a transparent map comparator.
struct CaseInsensitiveLess {
  using is_transparent = void;
  constexpr bool operator()(std::string_view a, std::string_view b) const noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
      const char x = ascii_lower(a[i]);
      const char y = ascii_lower(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

}  // namespace korlix::vcl::detail
