// Little-endian words of a request buffer, read and written one byte at a
// time so that nothing depends on the buffer's alignment.
#pragma once

#include <cstdint>
#include <span>

#include <korlix/base/little_endian.h>

namespace korlix::korlixhw {

using base::load_le16;
using base::load_le32;
using base::store_le16;
using base::store_le32;

// The 48-byte request block inside a request buffer whose sizes were checked.
class RequestBlock {
 public:
  explicit RequestBlock(std::span<std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint32_t word(unsigned index) const { return load_le32(bytes_, 4u * index); }
  void set_word(unsigned index, std::uint32_t value) { store_le32(bytes_, 4u * index, value); }

 private:
  std::span<std::uint8_t> bytes_;
};

}  // namespace korlix::korlixhw
