// A cursor over outside bytes for the resource and executable readers: every
// read is checked against the end first, and one that does not fit throws the
// reader's own error with what was being read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <korlix/base/little_endian.h>

namespace korlix::resources {

// The readers take their little-endian numbers from the shared helpers.
using base::load_le16;
using base::load_le32;
using base::load_le64;

}  // namespace korlix::resources

namespace korlix::resources::detail {

// The part [offset, offset + size) of `bytes` when it lies wholly inside, with
// the sum computed without overflow; empty otherwise, and `fits` says which.
struct Range {
  bool fits = false;
  std::span<const std::uint8_t> bytes;
};

inline Range checked_range(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t size) {
  if (offset > bytes.size() || size > bytes.size() - offset) return {};
  return {true, bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size))};
}

constexpr std::uint64_t align_up(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// An error where no one offset tells where: an address, a whole table.
template <typename Error>
[[noreturn]] void fail(std::string_view what, std::string_view why) {
  throw Error(std::string(what) + ": " + std::string(why));
}

template <typename Error>
class ByteCursor {
 public:
  // `base` is where `bytes` start in the whole input, for the error message.
  ByteCursor(std::span<const std::uint8_t> bytes, std::string_view what, std::size_t base = 0)
      : bytes_(bytes), what_(what), base_(base) {}

  std::size_t offset() const noexcept { return offset_; }
  std::size_t remaining() const noexcept { return bytes_.size() - offset_; }
  bool at_end() const noexcept { return offset_ == bytes_.size(); }

  std::uint8_t u8() { return bytes(1)[0]; }
  std::uint16_t u16() { return load_le16(bytes(2), 0); }
  std::uint32_t u32() { return load_le32(bytes(4), 0); }
  std::uint64_t u64() { return load_le64(bytes(8), 0); }

  std::span<const std::uint8_t> bytes(std::uint64_t count) {
    if (count > remaining()) fail("truncated");
    const auto part = bytes_.subspan(offset_, static_cast<std::size_t>(count));
    offset_ += static_cast<std::size_t>(count);
    return part;
  }
  void skip(std::uint64_t count) { bytes(count); }
  void seek(std::uint64_t offset) {
    if (offset > bytes_.size()) fail("offset past the end");
    offset_ = static_cast<std::size_t>(offset);
  }
  // Moves to the next multiple of `alignment` from the start; the end counts
  // as aligned, since padding after the last item may be left out.
  void align(std::size_t alignment) {
    const std::uint64_t next = align_up(offset_, alignment);
    offset_ = next > bytes_.size() ? bytes_.size() : static_cast<std::size_t>(next);
  }

  [[noreturn]] void fail(std::string_view why) const {
    throw Error(std::string(what_) + ": " + std::string(why) + " at offset " + std::to_string(base_ + offset_));
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::string_view what_;
  std::size_t base_;
  std::size_t offset_ = 0;
};

}  // namespace korlix::resources::detail
