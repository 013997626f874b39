// Little-endian integers in byte images, one byte at a time: the layout of a
// resource, an executable or a driver request never depends on the host's
// byte order, on how the compiler packs a struct or on a buffer's alignment.
// Loads and stores take the offset on trust; the readers of outside input
// check every range before they call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korlix::base {

template <typename T>
constexpr T load_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
  return static_cast<T>(value);
}

constexpr std::uint16_t load_le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return load_le<std::uint16_t>(bytes, offset);
}
constexpr std::uint32_t load_le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return load_le<std::uint32_t>(bytes, offset);
}
constexpr std::uint64_t load_le64(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return load_le<std::uint64_t>(bytes, offset);
}

template <typename T>
constexpr void store_le(std::span<std::uint8_t> bytes, std::size_t offset, T value) {
  const auto wide = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[offset + i] = static_cast<std::uint8_t>(wide >> (8 * i));
}

constexpr void store_le16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  store_le(bytes, offset, value);
}
constexpr void store_le32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  store_le(bytes, offset, value);
}
constexpr void store_le64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
  store_le(bytes, offset, value);
}

}  // namespace korlix::base
