/*
 * Formats bytes for display: a hex dump with offsets and printable characters, text with its
 * padding and control bytes made visible, trimming of blank and NUL padding, and an identify block
 * as little-endian hex words.
 */
#include "text_dump.h"

#include <cstdio>

namespace korlix::cli {

std::string hex_dump(std::span<const std::uint8_t> bytes) {
  std::string out;
  char cell[32];
  for (std::size_t row = 0; row < bytes.size(); row += 16) {
    std::snprintf(cell, sizeof cell, "  %04zX ", row);
    out += cell;
    std::string printable;
    for (std::size_t i = row; i < row + 16; ++i) {
      if (i < bytes.size()) {
        std::snprintf(cell, sizeof cell, " %02X", bytes[i]);
        out += cell;
        printable += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '.';
      } else {
        // A short last row is padded with three spaces per missing byte, so its printable column
        // lines up with full rows.
        out += "   ";
      }
    }
    out += "  " + printable + "\n";
  }
  return out;
}

std::string visible_text(std::string_view text, bool show_blanks) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == ' ' && show_blanks) {
      out += "\xC2\xB7";  // ·
    } else if (b == 0) {
      out += "\xE2\x90\x80";  // ␀
    } else if (b < 0x20 || b >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", b);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view trim_padding(std::string_view text) noexcept {
  // The string holds two characters, space and NUL; the explicit length keeps the NUL, which would
  // end a plain literal.
  constexpr std::string_view kPadding(" \0", 2);
  const std::size_t first = text.find_first_not_of(kPadding);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kPadding) - first + 1);
}

std::string hdparm_words(std::span<const std::uint8_t> block) {
  std::string out;
  char word[16];
  // Stops at 512 bytes and drops an odd last byte.
  for (std::size_t w = 0; w + 1 < block.size() && w < 512; w += 2) {
    // Low byte first, so bytes 0x34 0x12 give "1234". A newline follows every eighth word, where w
    // % 16 is 14.
    std::snprintf(word, sizeof word, "%04x", block[w] | block[w + 1] << 8);
    out += word;
    out += w % 16 == 14 ? '\n' : ' ';
  }
  return out;
}

}  // namespace korlix::cli
