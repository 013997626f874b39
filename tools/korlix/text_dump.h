// Byte dumps and identify-block texts, as korlix prints them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korlix::cli {

// 16 bytes a line: offset, hex, printable characters.
std::string hex_dump(std::span<const std::uint8_t> bytes);

// A fixed-length text with its padding made visible: blanks as "·" (or as
// blanks, when `show_blanks` is false), NULs as "␀", other unprintable bytes
// as \xNN.
std::string visible_text(std::string_view text, bool show_blanks = true);

// A fixed-length text without the blanks and NULs that pad it at either end,
// as hdparm shows the identify texts.
std::string_view trim_padding(std::string_view text) noexcept;

// The identify block as hdparm --Istdout writes it (and hdparm --Istdin
// reads it): 256 words in hex, eight to a line.
std::string hdparm_words(std::span<const std::uint8_t> block);

}  // namespace korlix::cli
