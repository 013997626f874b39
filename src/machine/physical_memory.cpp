// What every host shares: reading and writing the machine's own view, and
// moving views about. Getting the memory and mapping views is each host's
// own (physical_memory_posix.cpp, physical_memory_windows.cpp).
#include <korlix/machine/physical_memory.h>

#include <utility>

namespace korlix::machine {

std::uint8_t PhysicalMemory::read8(std::uint32_t address) const { return bytes_[offset_of(address)]; }

std::uint16_t PhysicalMemory::read16(std::uint32_t address) const {
  return static_cast<std::uint16_t>(read8(address) | (read8(address + 1) << 8));
}

void PhysicalMemory::write8(std::uint32_t address, std::uint8_t value) { bytes_[offset_of(address)] = value; }

void PhysicalMemory::write16(std::uint32_t address, std::uint16_t value) {
  write8(address, static_cast<std::uint8_t>(value & 0xFFu));
  write8(address + 1, static_cast<std::uint8_t>(value >> 8));
}

MappedView::MappedView(MappedView&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)),
      address_(std::exchange(other.address_, 0)),
      length_(std::exchange(other.length_, 0)) {}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
  if (this != &other) {
    release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
    address_ = std::exchange(other.address_, 0);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

MappedView::~MappedView() { release(); }

}  // namespace korlix::machine
