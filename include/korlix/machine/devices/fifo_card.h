// A loopback test card at ports 0x300-0x307: bytes written to its data
// register come back out of it in the same order, at any access width. It is
// the card for trying port transfers of every width, one at a time or in
// blocks of up to 65535 words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/machine/port_bus.h>

namespace korlix::machine {

class Journal;

namespace fifo_card {
// Where the card is jumpered by default, and how many ports it decodes.
inline constexpr std::uint16_t kDefaultBase = 0x300;
inline constexpr std::uint16_t kPortCount = 8;

// Port offsets. The card decodes each byte lane on its own: an access covers
// the ports from its offset up, lowest first, as consecutive byte accesses
// would. The data register ignores address bits 0-1, so each of lanes 0-3 is
// the data port; a word or dword at offset 0 therefore moves 2 or 4 bytes.
inline constexpr std::uint16_t kData = 0;        // lanes 0-3: FIFO in and out
inline constexpr std::uint16_t kDataLanes = 4;
inline constexpr std::uint16_t kCountLow = 4;    // read: bytes waiting, low byte; write: empty the FIFO
inline constexpr std::uint16_t kCountHigh = 5;   // read: bytes waiting, high byte; write: empty the FIFO
inline constexpr std::uint16_t kStatus = 6;
inline constexpr std::uint16_t kScratch = 7;     // read/write, no other effect

// COUNT saturates here while more bytes wait.
inline constexpr std::uint32_t kCountMax = 0xFFFF;

// STATUS bits.
inline constexpr std::uint8_t kStatusEmpty = 0x01;
inline constexpr std::uint8_t kStatusFull = 0x02;
inline constexpr std::uint8_t kStatusOverflow = 0x04;   // sticky: a byte was dropped; write 1 to clear
inline constexpr std::uint8_t kStatusUnderflow = 0x08;  // sticky: an empty FIFO was read; write 1 to clear
inline constexpr std::uint8_t kStatusSticky = kStatusOverflow | kStatusUnderflow;

// What a missing byte reads as: the data lines float high.
inline constexpr std::uint8_t kEmptyByte = 0xFF;
// What a lane past the card's ports reads as, were it ever asked.
inline constexpr std::uint8_t kUndecodedByte = 0xFF;
}  // namespace fifo_card

class FifoCard final : public PortDevice {
 public:
  // Room for a block transfer of 65535 words (131070 bytes) with a little to spare.
  static constexpr std::size_t kCapacity = 128 * 1024 + 4;

  // The bytes waiting, in arrival order, in storage taken once up front so
  // that no access allocates.
  class Ring {
   public:
    Ring() : bytes_(kCapacity) {}

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    bool full() const noexcept { return size_ == kCapacity; }
    // The caller checks full() first.
    void push(std::uint8_t byte) noexcept {
      std::size_t tail = head_ + size_;
      if (tail >= kCapacity) tail -= kCapacity;
      bytes_[tail] = byte;
      ++size_;
    }
    // The caller checks empty() first.
    std::uint8_t pop() noexcept {
      const std::uint8_t byte = bytes_[head_];
      if (++head_ == kCapacity) head_ = 0;
      --size_;
      return byte;
    }
    void clear() noexcept {
      head_ = 0;
      size_ = 0;
    }
    std::vector<std::uint8_t> contents() const;
    // Equal when the same bytes wait in the same order, wherever they sit
    // in the storage.
    bool operator==(const Ring& other) const;

   private:
    std::vector<std::uint8_t> bytes_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
  };

  struct State {
    Ring fifo;
    std::uint8_t sticky = 0;  // kStatusOverflow | kStatusUnderflow as they stand
    std::uint8_t scratch = 0;

    bool operator==(const State&) const = default;
  };

  explicit FifoCard(Journal* journal = nullptr) : journal_(journal) {}

  std::string_view name() const noexcept override { return "fifo card"; }
  std::uint32_t read(std::uint16_t offset, Width width) override;
  void write(std::uint16_t offset, Width width, std::uint32_t value) override;
  void reset() override;

  std::size_t size() const noexcept { return state_.fifo.size(); }
  std::vector<std::uint8_t> contents() const { return state_.fifo.contents(); }
  const State& state() const noexcept { return state_; }

 private:
  std::uint8_t read_lane(std::uint16_t lane);
  void write_lane(std::uint16_t lane, std::uint8_t byte);
  std::uint32_t read_lanes(std::uint16_t offset, Width width);
  void write_lanes(std::uint16_t offset, Width width, std::uint32_t value);
  std::uint8_t status() const noexcept;
  // A read of the empty FIFO and a write to the full one: rare, and out of
  // the way of the accesses that move data.
  std::uint8_t read_dry();
  void write_over(std::uint8_t byte);
  // Sets a sticky bit; true when the journal takes the words for it (not
  // inside the port trap), which are built only then.
  bool raise(std::uint8_t sticky_bit) noexcept;
  bool noting() const noexcept;
  void note(std::string call, std::string args);

  Journal* journal_;
  State state_;
};

}  // namespace korlix::machine
