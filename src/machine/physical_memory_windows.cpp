// The memory on Windows: a section backed by the paging file, mapped with
// MapViewOfFileEx. Only <windows.h> and our own machine header meet here.
#include <windows.h>

#include <korlix/machine/physical_memory.h>

#include <system_error>

namespace korlix::machine {
namespace {

constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
// Where the search for a free range below 4 GiB starts: above the first
// megabytes, which the loader and the process's first allocations crowd.
constexpr std::uintptr_t kLowSearchStart = 0x10000000u;

// The one place a Windows failure becomes ours.
[[noreturn]] void throw_last_error(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

std::uintptr_t granularity() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}

std::uintptr_t round_up(std::uintptr_t value, std::uintptr_t step) { return (value + step - 1) / step * step; }

// A read-only view of `size` bytes of the section from `offset`, placed
// below 4 GiB so that a driver can hand its address back in a 32-bit word.
// A 32-bit process has nothing above; a 64-bit one walks the free ranges of
// its low address space and takes the first that holds the view (another
// thread may take a range meanwhile: then the walk goes on).
void* map_low(HANDLE section, std::uintptr_t offset, std::size_t size) {
  const auto high = static_cast<DWORD>(std::uint64_t{offset} >> 32);
  const auto low = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  if constexpr (sizeof(void*) == 4) {
    return ::MapViewOfFile(section, FILE_MAP_READ, high, low, size);
  } else {
    const std::uintptr_t step = granularity();
    std::uintptr_t at = kLowSearchStart;
    while (std::uint64_t{at} + size <= k4GiB) {
      MEMORY_BASIC_INFORMATION region;
      if (::VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) == 0) return nullptr;
      const auto region_start = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
      const std::uintptr_t region_end = region_start + region.RegionSize;
      if (region.State == MEM_FREE) {
        const std::uintptr_t start = round_up(at, step);
        if (start + size <= region_end) {
          if (void* view = ::MapViewOfFileEx(section, FILE_MAP_READ, high, low, size, reinterpret_cast<void*>(start))) {
            return view;
          }
        }
      }
      at = region_end > at ? region_end : at + step;
    }
    return nullptr;
  }
}

}  // namespace

// One section holds the memory, so that the machine's view and every mapped
// view are the same pages.
struct PhysicalMemory::Backing {
  HANDLE section = nullptr;
  ~Backing() {
    if (section != nullptr) ::CloseHandle(section);
  }
};

PhysicalMemory::PhysicalMemory() : backing_(std::make_unique<Backing>()) {
  backing_->section = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize + kWindow, nullptr);
  if (backing_->section == nullptr) throw_last_error("CreateFileMappingW");
  void* all = ::MapViewOfFile(backing_->section, FILE_MAP_ALL_ACCESS, 0, 0, kSize + kWindow);
  if (all == nullptr) throw_last_error("MapViewOfFile");
  bytes_ = static_cast<std::uint8_t*>(all);
}

PhysicalMemory::~PhysicalMemory() {
  if (bytes_ != nullptr) ::UnmapViewOfFile(bytes_);
}

std::optional<MappedView> PhysicalMemory::map(std::uint32_t address, std::uint32_t length) {
  if (length == 0 || address >= kSize || length > kSize - address) return std::nullopt;
  // A view starts on the allocation granularity (64 KiB), not just a page.
  const std::uintptr_t step = granularity();
  const std::uintptr_t first = address & ~(step - 1);
  const std::size_t size = std::size_t{address} + length - first;
  // Views are read-only: nothing that maps the BIOS tables has reason to
  // change them, and a stray write then faults instead of corrupting them.
  void* mapping = map_low(backing_->section, view_offset(address, length) + first, size);
  if (mapping == nullptr) return std::nullopt;
  const auto base = reinterpret_cast<std::uintptr_t>(mapping);
  if (std::uint64_t{base} + size > k4GiB) {
    ::UnmapViewOfFile(mapping);
    return std::nullopt;
  }
  return MappedView(mapping, size, base + (address - first), length);
}

void MappedView::release() noexcept {
  if (mapping_ != nullptr) ::UnmapViewOfFile(mapping_);
  mapping_ = nullptr;
}

}  // namespace korlix::machine
