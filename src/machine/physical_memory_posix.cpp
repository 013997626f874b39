// The memory on Linux: an anonymous shared file (memfd), mapped with mmap.
#include <korlix/machine/physical_memory.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <korlix/base/descriptor.h>

namespace korlix::machine {
namespace {

constexpr std::size_t kPageSize = 4096;
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Where a view may go: below 4 GiB, so that a driver can hand its address back
// in a 32-bit word.
int low_mapping_flags() {
#if defined(MAP_32BIT)
  return MAP_SHARED | MAP_32BIT;
#else
  return MAP_SHARED;
#endif
}

}  // namespace

// The memory lives in an anonymous shared file, so that the machine's view and
// every mapped view are the same pages.
struct PhysicalMemory::Backing {
  int fd = -1;
  ~Backing() {
    if (fd >= 0) ::close(fd);
  }
};

PhysicalMemory::PhysicalMemory() : backing_(std::make_unique<Backing>()) {
  backing_->fd = base::above_standard_streams(::memfd_create("korlix-physical-memory", MFD_CLOEXEC));
  if (backing_->fd < 0) throw_errno("memfd_create");
  if (::ftruncate(backing_->fd, kSize + kWindow) != 0) throw_errno("ftruncate");
  void* all = ::mmap(nullptr, kSize + kWindow, PROT_READ | PROT_WRITE, MAP_SHARED, backing_->fd, 0);
  if (all == MAP_FAILED) throw_errno("mmap");
  bytes_ = static_cast<std::uint8_t*>(all);
}

PhysicalMemory::~PhysicalMemory() {
  if (bytes_ != nullptr) ::munmap(bytes_, kSize + kWindow);
}

std::optional<MappedView> PhysicalMemory::map(std::uint32_t address, std::uint32_t length) {
  if (length == 0 || address >= kSize || length > kSize - address) return std::nullopt;
  const std::size_t first_page = address & ~(kPageSize - 1);
  const std::size_t end = ((std::size_t{address} + length + kPageSize - 1) / kPageSize) * kPageSize;
  const std::size_t size = end - first_page;
  // Views are read-only: nothing that maps the BIOS tables has reason to
  // change them, and a stray write then faults instead of corrupting them.
  const std::size_t offset = view_offset(address, length) + first_page;
  void* mapping = ::mmap(nullptr, size, PROT_READ, low_mapping_flags(), backing_->fd, static_cast<off_t>(offset));
  if (mapping == MAP_FAILED) return std::nullopt;
  const auto base = reinterpret_cast<std::uintptr_t>(mapping);
  if (std::uint64_t{base} + size > k4GiB) {
    ::munmap(mapping, size);
    return std::nullopt;
  }
  return MappedView(mapping, size, base + (address - first_page), length);
}

void MappedView::release() noexcept {
  if (mapping_ != nullptr) ::munmap(mapping_, mapping_size_);
  mapping_ = nullptr;
}

}  // namespace korlix::machine
