// A port number as korlix reads it wherever one is typed: a command's
// operand, --lpt, --ports, KORLIX_HOST_PORTS, /etc/korlix/ports.
//
// Port addresses are hexadecimal by habit (data sheets, BIOS tables and
// Windows' device manager write 378, 3F8, CF8), but a bare "100" can as well
// mean decimal 100, and guessing wrong sends a byte to another device (0x64,
// the 8042's command port, resets the machine). So the base is always
// written out and nothing is guessed:
//
//   0x378, 0X3f8        hexadecimal, with 0x
//   378h, 3F8H          hexadecimal, with a trailing h
//   0 to 9              a single digit, the same in every base
//
// A bare number of more than one digit ("378", "100") is refused, as is
// anything past 0xFFFF.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korlix::base {

// How the rule above reads in a message.
inline constexpr std::string_view kPortNumberRule = "write ports in hex with 0x or h, e.g. 0x378 or 378h";

// How a number without 0x or h is read: as decimal (a value, a count), or
// only when it is a single digit (a port).
enum class BareNumber : std::uint8_t { decimal, single_digit };

// A number as a person types it: hexadecimal with 0x or a trailing h, else
// as `bare` says; none when it is not one or exceeds `max`.
inline std::optional<std::uint32_t> parse_typed_number(std::string_view text, std::uint32_t max,
                                                       BareNumber bare) noexcept {
  std::string_view digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
    digits.remove_suffix(1);
    base = 16;
  } else if (bare == BareNumber::single_digit && digits.size() != 1) {
    return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size() || value > max) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

inline std::optional<std::uint16_t> parse_port_number(std::string_view text) noexcept {
  const auto value = parse_typed_number(text, 0xFFFF, BareNumber::single_digit);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

}  // namespace korlix::base
