// The I/O port bus of the emulated PC. Devices are attached to port ranges;
// the bus routes each access to the device that claims the port. A port that
// no device claims reads as all ones and ignores writes, as on a real ISA bus,
// and the bus notes such accesses in the journal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <korlix/machine/clock.h>

namespace korlix::machine {

class Journal;

enum class Width : std::uint8_t { byte = 1, word = 2, dword = 4 };
// The access of `bytes` bytes (1, 2 or 4).
constexpr Width width_of(unsigned bytes) noexcept {
  return bytes == 1 ? Width::byte : bytes == 2 ? Width::word : Width::dword;
}

// A device model as the bus sees it. A device never learns who is asking.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::string_view name() const noexcept = 0;
  // `offset` is relative to the base of the range the device was attached at.
  virtual std::uint32_t read(std::uint16_t offset, Width width) = 0;
  virtual void write(std::uint16_t offset, Width width, std::uint32_t value) = 0;
  virtual void reset() = 0;
  // The next machine time after `now_us` at which what the device reads
  // back changes by itself (a timer of its own running out); kNoChange when
  // only an access changes it. A driver's wait on a virtual clock skips to
  // it instead of polling every microsecond in between. A device that does
  // not tell answers `now_us`: it may change at any time, and is polled.
  static constexpr std::uint64_t kNoChange = UINT64_MAX;
  virtual std::uint64_t next_change_us(std::uint64_t now_us) const { return now_us; }

 protected:
  PortDevice() = default;
  PortDevice(const PortDevice&) = default;
  PortDevice& operator=(const PortDevice&) = default;
};

struct PortRange {
  std::uint16_t base;
  std::uint16_t length;
  // Accesses wider than this reach the device as consecutive byte accesses,
  // the way an 8-bit ISA card sees a 16-bit IN.
  Width max_width = Width::byte;
};

class PortBus {
 public:
  // One I/O cycle on the ISA bus: every port access lets this much machine
  // time pass, so a program that polls a device sees the device's own time go
  // by (a printer finishing a byte) even on a virtual clock.
  static constexpr std::uint64_t kIoCycleUs = 1;

  explicit PortBus(Journal* journal = nullptr, Clock* clock = nullptr) : journal_(journal), clock_(clock) {}

  // Throws std::invalid_argument when the range overlaps an attached one,
  // runs past port 0xFFFF, or would be the 256th.
  void attach(PortRange range, PortDevice& device);
  void detach(const PortDevice& device);

  std::uint32_t read(std::uint16_t port, Width width);
  void write(std::uint16_t port, Width width, std::uint32_t value);

  void reset_devices();
  // The device claiming `port`, or null.
  PortDevice* device_at(std::uint16_t port) const;
  // When what `port` reads back next changes by itself after `now_us`. A
  // port nobody claims is polled: each of its reads is journaled.
  std::uint64_t next_change_us(std::uint16_t port, std::uint64_t now_us) const {
    const Attachment* m = find(port);
    return m != nullptr ? m->device->next_change_us(now_us) : now_us;
  }

 private:
  struct Attachment {
    PortRange range;
    PortDevice* device;
  };
  static constexpr std::size_t kMaxAttachments = 255;
  const Attachment* find(std::uint16_t port) const {
    const std::uint16_t entry = (*index_)[port];
    return (entry & 0xFFu) != 0 ? &attached(entry) : nullptr;
  }
  // The attachment of an index entry that has one.
  const Attachment& attached(std::uint16_t entry) const { return attachments_[(entry & 0xFFu) - 1u]; }
  // Whether an access of `bytes` bytes at the port of `entry` goes to its
  // device whole.
  static bool takes_whole(std::uint16_t entry, unsigned bytes) noexcept { return (entry >> 8) >= bytes; }
  void reindex();
  std::uint32_t read_split(std::uint16_t port, Width width);
  void write_split(std::uint16_t port, Width width, std::uint32_t value);
  std::uint8_t read_byte(std::uint16_t port);
  void write_byte(std::uint16_t port, std::uint8_t value);
  void note_unclaimed(std::uint16_t port, Width width, bool is_write, std::uint32_t value);

  // One I/O cycle of machine time.
  void tick() const {
    if (clock_ != nullptr) clock_->advance_us(kIoCycleUs);
  }

  Journal* journal_;
  Clock* clock_;
  std::vector<Attachment> attachments_;
  // For every port, in the low byte 1 + the index of the attachment that
  // claims it, or 0; in the high byte the widest access from there that its
  // device takes whole (its widest, cut at the end of its range), or 0. An
  // access finds its device, and whether it must be split, in one look
  // instead of a walk over the ranges. Rebuilt on attach and detach, which
  // are rare.
  using PortIndex = std::array<std::uint16_t, 0x10000>;
  std::unique_ptr<PortIndex> index_ = std::make_unique<PortIndex>();
};

}  // namespace korlix::machine
