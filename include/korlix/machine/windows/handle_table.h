// The handle table of the emulated Windows. Handle values are never reused,
// so a second close of the same value is told apart from a made-up value, and
// both are counted; what stays open at the end is a leak for a test to see.
// Values are handed out in two sequences, so a closed one is known from its
// value alone: the table keeps nothing of the handles it closed.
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

  std::uintptr_t add(HandleObject object);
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
  // Kernel handles, as a fresh process hands them out; service control
  // handles live elsewhere.
  static constexpr std::uintptr_t kFirstKernel = 0x7C;
  static constexpr std::uintptr_t kKernelStep = 4;
  static constexpr std::uintptr_t kFirstSc = 0x00151F80;
  static constexpr std::uintptr_t kScStep = 0x18;

  // Whether `value` was ever handed out (open or closed since).
  bool handed_out(std::uintptr_t value) const noexcept;

  std::map<std::uintptr_t, HandleObject> open_;
  LastFound<std::uintptr_t, HandleObject> last_found_;
  std::uintptr_t next_kernel_ = kFirstKernel;
  std::uintptr_t next_sc_ = kFirstSc;
  unsigned double_closes_ = 0;
  unsigned bad_closes_ = 0;
};

}  // namespace korlix::machine
