/*
 * Routes I/O port reads and writes to the devices attached over port ranges, through a per-port
 * index that attach and detach rebuild. Each index entry's low byte is the attachment's position
 * plus one, with 0 for a port no device claims. Its high byte is how many bytes from that port the
 * device takes in one call. An access the entry covers goes to the device in one call; any other
 * is split into byte accesses. Unclaimed bytes read as 0xFF, are dropped on write, and are
 * journaled when a journal is set.
 */
#include <korlix/machine/port_bus.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <korlix/base/byte_lanes.h>
#include <korlix/base/width_mask.h>
#include <korlix/machine/clock.h>
#include <korlix/machine/journal.h>

namespace korlix::machine {

using base::all_ones;

// Ranges are half-open, so base 0x378 with length 3 ends at 0x37B. A range sharing any port with
// another is refused, naming both devices, and the count limit is checked only after the overlap
// test.
void PortBus::attach(PortRange range, PortDevice& device) {
  const std::uint32_t end = std::uint32_t{range.base} + range.length;
  if (range.length == 0 || end > 0x10000u) throw std::invalid_argument("port range out of the I/O space");
  for (const Attachment& m : attachments_) {
    const std::uint32_t m_end = std::uint32_t{m.range.base} + m.range.length;
    if (range.base < m_end && m.range.base < end) {
      throw std::invalid_argument(std::string(device.name()) + " overlaps " + std::string(m.device->name()));
    }
  }
  if (attachments_.size() >= kMaxAttachments) throw std::invalid_argument("too many devices on the port bus");
  attachments_.push_back(Attachment{range, &device});
  reindex();
}

void PortBus::detach(const PortDevice& device) {
  // Removes every attachment of the device. reindex must follow, since the positions stored in the
  // index shift when one is erased.
  std::erase_if(attachments_, [&](const Attachment& m) { return m.device == &device; });
  reindex();
}

// Zeroes the whole index first, so ports of a removed device read as unclaimed. Example: base
// 0x378, length 3, max_width 4 bytes gives port 0x379 a high byte of min(4, 0x37B - 0x379) = 2, so
// a 16-bit access there goes whole and a 32-bit one is split.
void PortBus::reindex() {
  index_->fill(0);
  for (std::size_t i = 0; i < attachments_.size(); ++i) {
    const PortRange& r = attachments_[i].range;
    for (std::uint32_t port = r.base; port < std::uint32_t{r.base} + r.length; ++port) {
      const std::uint32_t whole = std::min<std::uint32_t>(static_cast<std::uint32_t>(r.max_width), r.base + r.length - port);
      (*index_)[port] = static_cast<std::uint16_t>(whole << 8 | (i + 1));
    }
  }
}

PortDevice* PortBus::device_at(std::uint16_t port) const {
  const Attachment* m = find(port);
  return m != nullptr ? m->device : nullptr;
}

std::uint8_t PortBus::read_byte(std::uint16_t port) {
  if (const Attachment* m = find(port)) {
    return static_cast<std::uint8_t>(m->device->read(static_cast<std::uint16_t>(port - m->range.base), Width::byte));
  }
  note_unclaimed(port, Width::byte, false, 0xFF);
  return 0xFF;
}

void PortBus::write_byte(std::uint16_t port, std::uint8_t value) {
  if (const Attachment* m = find(port)) {
    m->device->write(static_cast<std::uint16_t>(port - m->range.base), Width::byte, value);
    return;
  }
  note_unclaimed(port, Width::byte, true, value);
}

// An access the device in one call takes whole is nearly every access; the
// rest (no device, or wider than the device or its range) is split apart,
// kept out of line so that the common path needs no frame of its own.
std::uint32_t PortBus::read(std::uint16_t port, Width width) {
  // read_byte and write_byte do not tick, so a split access ticks once, here, however many bytes
  // it becomes.
  tick();
  const std::uint16_t entry = (*index_)[port];
  const auto bytes = static_cast<unsigned>(width);
  if (takes_whole(entry, bytes)) [[likely]] {
    const Attachment& m = attached(entry);
    return m.device->read(static_cast<std::uint16_t>(port - m.range.base), width) & all_ones(bytes);
  }
  return read_split(port, width);
}

// Split into byte accesses at consecutive ports, low byte first.
[[gnu::noinline]] std::uint32_t PortBus::read_split(std::uint16_t port, Width width) {

  // Each byte goes through read_byte, so every unclaimed byte of the access reads 0xFF and is
  // journaled on its own.
  return base::join_lanes(static_cast<unsigned>(width),
                          [&](unsigned i) { return read_byte(static_cast<std::uint16_t>(port + i)); });
}

void PortBus::write(std::uint16_t port, Width width, std::uint32_t value) {
  tick();
  const std::uint16_t entry = (*index_)[port];
  const auto bytes = static_cast<unsigned>(width);
  // Masked before either path, so the device and the split bytes both see only the access's width.
  value &= all_ones(bytes);
  if (takes_whole(entry, bytes)) [[likely]] {
    const Attachment& m = attached(entry);
    m.device->write(static_cast<std::uint16_t>(port - m.range.base), width, value);
    return;
  }
  write_split(port, width, value);
}

[[gnu::noinline]] void PortBus::write_split(std::uint16_t port, Width width, std::uint32_t value) {

  base::split_lanes(static_cast<unsigned>(width), value,
                    [&](unsigned i, std::uint8_t byte) { write_byte(static_cast<std::uint16_t>(port + i), byte); });
}

void PortBus::reset_devices() {
  for (const Attachment& m : attachments_) m.device->reset();
}

namespace {

// values: port, width in bytes, value, whether it was a write
void format_unclaimed(const JournalEntry& entry, JournalText& text) {
  const bool is_write = entry.values[3] != 0;
  char args[64];
  // The width is stored in bytes and shown in bits: 2 becomes 16 bit.
  std::snprintf(args, sizeof args, "port 0x%04X, %u bit, value 0x%02X", static_cast<unsigned>(entry.values[0]),
                8u * static_cast<unsigned>(entry.values[1]), static_cast<unsigned>(entry.values[2]));
  text.call = is_write ? "unclaimed write" : "unclaimed read";
  text.args = args;
  text.result = is_write ? "dropped" : "all ones";
}

}  // namespace

void PortBus::note_unclaimed(std::uint16_t port, Width width, bool is_write, std::uint32_t value) {
  // Without a journal an unclaimed access leaves no trace.
  if (journal_ == nullptr) return;
  journal_->record(Source::bus, {.format = format_unclaimed,
                                 .values = {port, static_cast<unsigned>(width), value, is_write ? 1u : 0u}});
}

}  // namespace korlix::machine
