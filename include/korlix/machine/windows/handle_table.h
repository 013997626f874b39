// The handle table of the emulated Windows. Values come from two sequences
// in ranges of their own that never meet: kernel handles (devices, VxDs)
// from 0x7C in steps of 4 below 0x151F80, service control handles from
// 0x151F80 in steps of 0x18 up to the top of the address space. A value is
// not handed out again until its sequence has gone once round its range, so
// that a second close of the same value is told apart from a made-up value
// (both are counted) for as long as a program could hold on to a stale one;
// after that, as on Windows, a value closed long ago may name a new handle,
// never one that is open. What stays open at the end is a leak for a test to
// see. The table keeps nothing of the handles it closed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <korlix/machine/last_found.h>

namespace korlix::machine {

enum class HandleKind : std::uint8_t {
  device,      // a kernel handle on a device (\\.\KORLIXHW)
  vxd,         // a 9x handle on a loaded VxD
  sc_manager,  // a service control manager handle
  service,     // a service handle
};

std::string_view to_string(HandleKind kind) noexcept;

struct HandleObject {
  HandleKind kind;
  std::string name;         // device or service name, upper case
  std::uint32_t access = 0;
  std::uint32_t share = 0;
  std::uint32_t flags = 0;
  std::uint64_t context = 0;  // the driver's per-handle context, for device handles
};

class HandleTable {
 public:
  HandleTable() = default;
  // Not copied: the last handle found points into this table.
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // Whether every value a handle of `kind` could take names an open handle:
  // asked first, so that a call that cannot get a handle fails
  // (ERROR_TOO_MANY_OPEN_FILES) before it changes anything.
  bool full(HandleKind kind) const noexcept;
  // The new handle's value; none when the table is full for its kind.
  std::optional<std::uintptr_t> add(HandleObject object);
  HandleObject* find(std::uintptr_t value, HandleKind kind);
  const HandleObject* find(std::uintptr_t value) const;
  // Removes and returns the object; nothing for a value that is not an open
  // handle of that kind (counted as a double close when it was one before).
  std::optional<HandleObject> remove(std::uintptr_t value, HandleKind kind);

  struct OpenHandle {
    std::uintptr_t value;
    HandleObject object;
  };
  std::vector<OpenHandle> open_handles() const;
  std::size_t open_count() const noexcept { return open_.size(); }
  std::size_t open_count(HandleKind kind) const;
  // Closes of a handle already closed, and closes of values never handed out.
  unsigned double_closes() const noexcept { return double_closes_; }
  unsigned bad_closes() const noexcept { return bad_closes_; }

 private:
  // One sequence of values: first, first + step, ... up to last, then
  // round again from first.
  struct Sequence {
    std::uintptr_t first;
    std::uintptr_t last;
    std::uintptr_t step;
    std::uintptr_t next;
    bool wrapped = false;
    std::uintptr_t open = 0;  // values of this sequence that name open handles

    bool holds(std::uintptr_t value) const noexcept {
      return value >= first && value <= last && (value - first) % step == 0;
    }
    bool handed_out(std::uintptr_t value) const noexcept { return holds(value) && (wrapped || value < next); }
    std::uintptr_t values() const noexcept { return (last - first) / step + 1; }
    bool full() const noexcept { return open == values(); }
  };

 public:
  // Kernel handles, as a fresh process hands them out, then the service
  // control handles, which live elsewhere.
  static constexpr std::uintptr_t kFirstKernel = 0x7C;
  static constexpr std::uintptr_t kKernelStep = 4;
  static constexpr std::uintptr_t kFirstSc = 0x00151F80;
  static constexpr std::uintptr_t kScStep = 0x18;
  // The last value of each range: the kernel handles end where the service
  // control handles begin; those end where the address space does.
  static constexpr std::uintptr_t kLastKernel = kFirstSc - kKernelStep;
  static constexpr std::uintptr_t kLastSc = kFirstSc + (~std::uintptr_t{0} - kFirstSc) / kScStep * kScStep;

  // Where each sequence stands, and where the kernel handles end: for
  // tests of a range's end without handing out every value before it.
  // Values outside the ranges above are ignored.
  struct Layout {
    std::uintptr_t next_kernel = kFirstKernel;
    std::uintptr_t last_kernel = kLastKernel;
    std::uintptr_t next_sc = kFirstSc;
  };
  explicit HandleTable(Layout layout);

 private:
  // The next value of `sequence` that names no open handle; none when
  // every value of its range is open.
  std::optional<std::uintptr_t> take(Sequence& sequence);
  static bool kernel_kind(HandleKind kind) noexcept { return kind == HandleKind::device || kind == HandleKind::vxd; }
  Sequence& sequence_of(HandleKind kind) noexcept { return kernel_kind(kind) ? kernel_ : sc_; }
  const Sequence& sequence_of(HandleKind kind) const noexcept { return kernel_kind(kind) ? kernel_ : sc_; }
  // Whether `value` was ever handed out (open or closed since).
  bool handed_out(std::uintptr_t value) const noexcept;

  std::map<std::uintptr_t, HandleObject> open_;
  LastFound<std::uintptr_t, HandleObject> last_found_;
  Sequence kernel_{kFirstKernel, kLastKernel, kKernelStep, kFirstKernel};
  Sequence sc_{kFirstSc, kLastSc, kScStep, kFirstSc};
  unsigned double_closes_ = 0;
  unsigned bad_closes_ = 0;
};

}  // namespace korlix::machine
