// Little-endian integers appended to a byte image that grows: how the
// resource and package writers build their files front to back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <korlix/base/little_endian.h>

namespace korlix::base {

// Writers build their images front to back.
template <typename T>
void append_le(std::vector<std::uint8_t>& out, T value) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  store_le(std::span<std::uint8_t>(out), at, value);
}

inline void append_le16(std::vector<std::uint8_t>& out, std::uint16_t value) { append_le(out, value); }
inline void append_le32(std::vector<std::uint8_t>& out, std::uint32_t value) { append_le(out, value); }

// Zeros up to the next 4-byte boundary, where resource formats start each
// record.
inline void pad_to_dword(std::vector<std::uint8_t>& out) { out.resize((out.size() + 3) & ~std::size_t{3}); }

}  // namespace korlix::base
