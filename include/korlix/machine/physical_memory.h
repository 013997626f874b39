// Physical memory of the emulated PC: the first megabyte, where the BIOS data
// area lives. A driver maps ranges of it into the process the way a kernel
// maps I/O space: the view aliases the same memory (a change the machine
// makes shows through it), sits below 4 GiB so that its address fits a 32-bit
// request word, and is gone after unmapping, so a stale pointer faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace korlix::machine {

class MappedView {
 public:
  MappedView() = default;
  MappedView(MappedView&& other) noexcept;
  MappedView& operator=(MappedView&& other) noexcept;
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;
  ~MappedView();

  // The process address of the first mapped byte (the physical address asked
  // for, not the page it lies in).
  std::uintptr_t address() const noexcept { return address_; }
  std::uint32_t length() const noexcept { return length_; }
  explicit operator bool() const noexcept { return mapping_ != nullptr; }

 private:
  friend class PhysicalMemory;
  MappedView(void* mapping, std::size_t mapping_size, std::uintptr_t address, std::uint32_t length) noexcept
      : mapping_(mapping), mapping_size_(mapping_size), address_(address), length_(length) {}
  void release() noexcept;

  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
  std::uintptr_t address_ = 0;
  std::uint32_t length_ = 0;
};

class PhysicalMemory {
 public:
  static constexpr std::uint32_t kSize = 1u << 20;

  // Throws std::system_error when the host refuses the memory.
  PhysicalMemory();
  ~PhysicalMemory();
  PhysicalMemory(const PhysicalMemory&) = delete;
  PhysicalMemory& operator=(const PhysicalMemory&) = delete;

  std::uint8_t read8(std::uint32_t address) const;
  std::uint16_t read16(std::uint32_t address) const;  // little-endian
  void write8(std::uint32_t address, std::uint8_t value);
  void write16(std::uint32_t address, std::uint16_t value);

  // Maps [address, address + length) into the process below 4 GiB. Nothing
  // when the range leaves physical memory, is empty, or the host refuses.
  std::optional<MappedView> map(std::uint32_t address, std::uint32_t length);

 private:
  struct Backing;
  std::unique_ptr<Backing> backing_;
  std::uint8_t* bytes_ = nullptr;  // the machine's own view of all of it
};

}  // namespace korlix::machine
