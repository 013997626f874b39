// Splits a text form into tokens: identifiers, integers (decimal or $hex, with
// an optional '-'), ':' and '='. Line breaks are plain whitespace here; lines
// only matter for error messages and for the line length bound.
//
// The text may be hostile, so every token is bounded: identifiers by the
// host's 255 characters, numbers by the range of a 64-bit integer, lines by
// kMaxLineLength. Tokens refer into the text and never allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <korlix/vcl/forms.h>

namespace korlix::vcl::detail {

inline constexpr std::size_t kMaxIdentifierLength = 255;
inline constexpr std::size_t kMaxLineLength = 4096;

[[noreturn]] inline void read_error(int line, std::string_view message) {
  throw EReadError("Line " + std::to_string(line) + ": " + std::string(message));
}

enum class TokenKind : std::uint8_t { kIdentifier, kNumber, kColon, kEquals, kEndOfText };

struct Token {
  TokenKind kind = TokenKind::kEndOfText;
  std::string_view text;  // as written, for messages
  std::int64_t number = 0;
  int line = 1;
};

class FormLexer {
 public:
  explicit FormLexer(std::string_view text) : text_(text) {
    constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
    if (text_.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
      pos_ = kUtf8Bom.size();
      line_start_ = pos_;
    }
  }

  const Token& peek() {
    if (!has_peeked_) {
      peeked_ = scan();
      has_peeked_ = true;
    }
    return peeked_;
  }

  Token next() {
    peek();
    has_peeked_ = false;
    return peeked_;
  }

 private:
  static constexpr bool is_alpha(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }
  static constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
  static constexpr int hex_value(char c) noexcept {
    if (is_digit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  bool at_end() const noexcept { return pos_ >= text_.size(); }
  char current() const noexcept { return text_[pos_]; }

  void advance() {
    const char c = text_[pos_++];
    // CRLF counts once: the '\r' is ordinary whitespace before its '\n'; a
    // lone '\r' still ends a line.
    if (c == '\n' || (c == '\r' && (at_end() || current() != '\n'))) {
      ++line_;
      line_start_ = pos_;
    } else if (pos_ - line_start_ > kMaxLineLength) {
      read_error(line_, "Line longer than " + std::to_string(kMaxLineLength) + " characters");
    }
  }

  void skip_whitespace() {
    while (!at_end()) {
      const char c = current();
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') break;
      advance();
    }
  }

  Token scan() {
    skip_whitespace();
    Token token;
    token.line = line_;
    if (at_end()) return token;
    const std::size_t start = pos_;
    const char c = current();
    if (is_alpha(c)) {
      while (!at_end() && (is_alpha(current()) || is_digit(current()))) advance();
      token.kind = TokenKind::kIdentifier;
      token.text = text_.substr(start, pos_ - start);
      if (token.text.size() > kMaxIdentifierLength) {
        read_error(token.line, "Identifier longer than " + std::to_string(kMaxIdentifierLength) + " characters");
      }
      return token;
    }
    if (c == ':' || c == '=') {
      advance();
      token.kind = c == ':' ? TokenKind::kColon : TokenKind::kEquals;
      token.text = text_.substr(start, 1);
      return token;
    }
    if (c == '-' || c == '$' || is_digit(c)) {
      token.kind = TokenKind::kNumber;
      token.number = scan_number(token.line);
      token.text = text_.substr(start, pos_ - start);
      return token;
    }
    read_error(token.line, "Invalid character " + describe(c));
  }

  std::int64_t scan_number(int line) {
    const bool negative = current() == '-';
    if (negative) advance();
    const bool hex = !at_end() && current() == '$';
    if (hex) advance();
    const std::uint64_t base = hex ? 16 : 10;
    // The magnitude of INT64_MIN is one more than INT64_MAX.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t magnitude = 0;
    std::size_t digits = 0;
    while (!at_end()) {
      const int digit = hex ? hex_value(current()) : (is_digit(current()) ? current() - '0' : -1);
      if (digit < 0) break;
      const auto d = static_cast<std::uint64_t>(digit);
      if (magnitude > (limit - d) / base) read_error(line, "Number out of range");
      magnitude = magnitude * base + d;
      ++digits;
      advance();
    }
    if (digits == 0 || (!at_end() && (is_alpha(current()) || is_digit(current())))) {
      read_error(line, "Invalid number");
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // Negate in unsigned arithmetic so that INT64_MIN does not overflow.
    return static_cast<std::int64_t>(~magnitude + 1);
  }

  static std::string describe(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    constexpr std::string_view kHex = "0123456789ABCDEF";
    return std::string("#$") + kHex[static_cast<std::size_t>(byte >> 4)] + kHex[static_cast<std::size_t>(byte & 0xF)];
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_start_ = 0;
  int line_ = 1;
  Token peeked_;
  bool has_peeked_ = false;
};

}  // namespace korlix::vcl::detail
