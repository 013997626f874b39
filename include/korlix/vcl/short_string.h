// The host's length-prefixed string of fixed capacity: one length byte, then
// the characters. Any byte is a character (NUL included); nothing is trimmed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korlix::vcl {

template <std::size_t Capacity>
struct ShortString {
  static_assert(Capacity >= 1 && Capacity <= 255, "a length byte counts at most 255 characters");

  std::uint8_t Length;
  char Data[Capacity];

  static constexpr std::size_t capacity() noexcept { return Capacity; }

  // Stores `text`, cut to the capacity.
  void assign(std::string_view text) noexcept {
    const std::size_t n = std::min(text.size(), Capacity);
    std::copy_n(text.data(), n, Data);
    Length = static_cast<std::uint8_t>(n);
  }
  // A length byte above the capacity (a record filled by someone else) reads
  // as the full capacity, never past it.
  std::string_view view() const noexcept { return {Data, std::min<std::size_t>(Length, Capacity)}; }
  std::string str() const { return std::string(view()); }
  friend bool operator==(const ShortString& a, std::string_view b) noexcept { return a.view() == b; }
};

}  // namespace korlix::vcl
