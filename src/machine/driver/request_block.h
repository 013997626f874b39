// Little-endian words of a request buffer, read and written one byte at a
// time so that nothing depends on the buffer's alignment.
#pragma once

#include <cstdint>
#include <span>

namespace korlix::machine::korlixhw {

inline std::uint32_t load_le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
         std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

inline std::uint16_t load_le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline void store_le32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void store_le16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFFu);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The 48-byte request block inside a request buffer whose sizes were checked.
class RequestBlock {
 public:
  explicit RequestBlock(std::span<std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint32_t word(unsigned index) const { return load_le32(bytes_, 4u * index); }
  void set_word(unsigned index, std::uint32_t value) { store_le32(bytes_, 4u * index, value); }

 private:
  std::span<std::uint8_t> bytes_;
};

}  // namespace korlix::machine::korlixhw
