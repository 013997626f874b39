// Physical memory of the emulated PC: the first megabyte, where the BIOS data
// area lives. A driver maps ranges of it into the process the way a kernel
// maps I/O space: the view aliases the same memory (a change the machine
// makes shows through it), sits below 4 GiB so that its address fits a 32-bit
// request word, and is gone after unmapping, so a stale pointer faults.
//
// A view shows the BIOS data area (0x400-0x4FF) and nothing else of the
// memory around it: the host maps whole pages (on Windows 64 KiB at a time),
// so the area lives apart from the rest, in a window of zeros of its own,
// and a view of anything in the window's span shows that window. The
// interrupt vector table below it stays the machine's own.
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
  static constexpr std::uint32_t kBiosDataFirst = 0x400;
  static constexpr std::uint32_t kBiosDataEnd = 0x500;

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
  // Within the first kWindow bytes the view shows the window: the BIOS data
  // area and zeros.
  std::optional<MappedView> map(std::uint32_t address, std::uint32_t length);

 private:
  struct Backing;
  // The span the window stands for: the allocation granularity of Windows,
  // a whole number of pages everywhere.
  static constexpr std::uint32_t kWindow = 0x10000;
  // Where a physical address's byte is kept: the window after the memory
  // for the BIOS data area, its own place for the rest.
  static constexpr std::size_t offset_of(std::uint32_t address) noexcept {
    const std::uint32_t a = address % kSize;
    return a >= kBiosDataFirst && a < kBiosDataEnd ? std::size_t{kSize} + a : a;
  }
  // Where a view of [address, address + length) starts in the backing.
  static constexpr std::size_t view_offset(std::uint32_t address, std::uint32_t length) noexcept {
    return std::size_t{address} + length <= kWindow ? std::size_t{kSize} : 0;
  }

  std::unique_ptr<Backing> backing_;
  std::uint8_t* bytes_ = nullptr;  // the machine's own view: the memory, then the window
};

}  // namespace korlix::machine
