// Composing the driver's names and paths into the object's fixed character
// fields, never past their ends.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace Port_32::link {

// The text of a NUL-terminated field: up to its first NUL, or all of it.
std::string_view c_text(std::span<const char> field) noexcept;

// Copies `text` into `field`, cut so that the NUL still fits, and fills the
// rest of the field with NULs.
void store_c_text(std::span<char> field, std::string_view text) noexcept;

// `text` cut to at most `limit` characters.
inline std::string_view limited(std::string_view text, std::size_t limit) noexcept { return text.substr(0, limit); }

}  // namespace Port_32::link
