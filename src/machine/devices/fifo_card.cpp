#include <korlix/machine/devices/fifo_card.h>

#include <algorithm>
#include <utility>

#include <korlix/machine/journal.h>
#include <korlix/base/byte_lanes.h>
#include <korlix/base/hex.h>

namespace korlix::machine {

namespace fifo = fifo_card;

std::vector<std::uint8_t> FifoCard::Ring::contents() const {
  std::vector<std::uint8_t> out;
  out.reserve(size_);
  const std::size_t first = std::min(size_, kCapacity - head_);
  const auto head = static_cast<std::ptrdiff_t>(head_);
  out.insert(out.end(), bytes_.begin() + head, bytes_.begin() + head + static_cast<std::ptrdiff_t>(first));
  out.insert(out.end(), bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_ - first));
  return out;
}

bool FifoCard::Ring::operator==(const Ring& other) const {
  if (size_ != other.size_) return false;
  std::size_t a = head_;
  std::size_t b = other.head_;
  for (std::size_t i = 0; i < size_; ++i) {
    if (bytes_[a] != other.bytes_[b]) return false;
    if (++a == kCapacity) a = 0;
    if (++b == kCapacity) b = 0;
  }
  return true;
}

void FifoCard::reset() {
  state_.fifo.clear();
  state_.sticky = 0;
  state_.scratch = 0;
}

// A byte at a time is how the card is mostly read and written; the wider
// accesses go lane by lane, out of line.
std::uint32_t FifoCard::read(std::uint16_t offset, Width width) {
  return width == Width::byte ? read_lane(offset) : read_lanes(offset, width);
}

void FifoCard::write(std::uint16_t offset, Width width, std::uint32_t value) {
  if (width == Width::byte) {
    write_lane(offset, static_cast<std::uint8_t>(value));
  } else {
    write_lanes(offset, width, value);
  }
}

// Low lane first, so a 32-bit read takes the four oldest bytes and returns
// them little-endian.
[[gnu::noinline]] std::uint32_t FifoCard::read_lanes(std::uint16_t offset, Width width) {

  return base::join_lanes(static_cast<unsigned>(width),
                          [&](unsigned i) { return read_lane(static_cast<std::uint16_t>(offset + i)); });
}

[[gnu::noinline]] void FifoCard::write_lanes(std::uint16_t offset, Width width, std::uint32_t value) {

  base::split_lanes(static_cast<unsigned>(width), value,
                    [&](unsigned i, std::uint8_t byte) { write_lane(static_cast<std::uint16_t>(offset + i), byte); });
}

// Overflow and underflow are noted only when their sticky bit goes from clear
// to set: a block transfer that runs dry would otherwise flood the journal
// with one entry per byte (and pay for building each one).
inline std::uint8_t FifoCard::read_lane(std::uint16_t lane) {
  if (lane < fifo::kDataLanes) return !state_.fifo.empty() ? state_.fifo.pop() : read_dry();
  const auto waiting = [this] { return std::min<std::size_t>(state_.fifo.size(), fifo::kCountMax); };
  switch (lane) {
    case fifo::kCountLow: return static_cast<std::uint8_t>(waiting());
    case fifo::kCountHigh: return static_cast<std::uint8_t>(waiting() >> 8);
    case fifo::kStatus: return status();
    case fifo::kScratch: return state_.scratch;
    default: return fifo::kUndecodedByte;
  }
}

void FifoCard::write_lane(std::uint16_t lane, std::uint8_t byte) {
  if (lane < fifo::kDataLanes) {
    if (!state_.fifo.full()) {
      state_.fifo.push(byte);
    } else {
      write_over(byte);
    }
    return;
  }
  switch (lane) {
    case fifo::kCountLow:
    case fifo::kCountHigh: state_.fifo.clear(); break;
    // Write-one-to-clear; the live bits (empty, full) ignore writes.
    case fifo::kStatus: state_.sticky = static_cast<std::uint8_t>(state_.sticky & ~(byte & fifo::kStatusSticky)); break;
    case fifo::kScratch: state_.scratch = byte; break;
    default: break;
  }
}

[[gnu::noinline]] std::uint8_t FifoCard::read_dry() {

  if ((state_.sticky & fifo::kStatusUnderflow) == 0 && raise(fifo::kStatusUnderflow))
    note("fifo.underflow", "read of an empty FIFO");
  return fifo::kEmptyByte;
}

[[gnu::noinline]] void FifoCard::write_over(std::uint8_t byte) {

  if ((state_.sticky & fifo::kStatusOverflow) == 0 && raise(fifo::kStatusOverflow)) {
    note("fifo.overflow", "byte " + base::hex(byte, 2) + " dropped, FIFO full");
  }
}

std::uint8_t FifoCard::status() const noexcept {
  std::uint8_t bits = state_.sticky;
  if (state_.fifo.empty()) bits |= fifo::kStatusEmpty;
  if (state_.fifo.full()) bits |= fifo::kStatusFull;
  return bits;
}

bool FifoCard::raise(std::uint8_t sticky_bit) noexcept {
  state_.sticky |= sticky_bit;
  return noting();
}

void FifoCard::note(std::string call, std::string args) {
  journal_->record(Source::device, std::move(call), std::move(args), "sticky bit set");
}

bool FifoCard::noting() const noexcept { return journal_ != nullptr && journal_->takes_text(); }

}  // namespace korlix::machine
