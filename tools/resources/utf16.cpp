/*
 * Converts UTF-16 code units to UTF-8 in one pass. A high surrogate followed by a low one becomes
 * one code point, and append_utf8 encodes each code point; every unpaired surrogate is written as
 * U+FFFD instead.
 */
#include "utf16.h"

#include <cstdint>

namespace korlix::resources::detail {
namespace {

void append_utf8(std::string& out, std::uint32_t code) {
  const auto byte = [&](std::uint32_t b) { out += static_cast<char>(static_cast<unsigned char>(b)); };
  // Chooses 1 to 4 bytes by code point range; for example U+00E9 gives 0xC0|3 = 0xC3 and 0x80|0x29
  // = 0xA9.
  if (code < 0x80) {
    byte(code);
  } else if (code < 0x800) {
    byte(0xC0 | (code >> 6));
    byte(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    byte(0xE0 | (code >> 12));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  } else {
    byte(0xF0 | (code >> 18));
    byte(0x80 | ((code >> 12) & 0x3F));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  }
}

bool is_high(std::uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool is_low(std::uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

}  // namespace

std::string utf8_from_utf16(std::u16string_view text) {
  constexpr std::uint32_t kReplacement = 0xFFFD;
  std::string out;
  // Reserves one byte per unit as a lower bound; text that is not ASCII grows past it.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t unit = text[i];
    if (is_high(unit) && i + 1 < text.size() && is_low(text[i + 1])) {
      // For example D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600, and ++i skips the low
      // unit it consumed.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (std::uint32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (is_high(unit) || is_low(unit)) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

}  // namespace korlix::resources::detail
