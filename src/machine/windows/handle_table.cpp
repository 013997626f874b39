#include <korlix/machine/windows/handle_table.h>

namespace korlix::machine {

std::string_view to_string(HandleKind kind) noexcept {
  switch (kind) {
    case HandleKind::device: return "device";
    case HandleKind::vxd: return "vxd";
    case HandleKind::sc_manager: return "sc_manager";
    case HandleKind::service: return "service";
  }
  return "?";
}

std::uintptr_t HandleTable::add(HandleObject object) {
  const bool kernel = object.kind == HandleKind::device || object.kind == HandleKind::vxd;
  std::uintptr_t& next = kernel ? next_kernel_ : next_sc_;
  const std::uintptr_t value = next;
  next += kernel ? kKernelStep : kScStep;
  open_.emplace(value, std::move(object));
  return value;
}

HandleObject* HandleTable::find(std::uintptr_t value, HandleKind kind) {
  HandleObject* const object = last_found_.find(open_, value);
  return object != nullptr && object->kind == kind ? object : nullptr;
}

const HandleObject* HandleTable::find(std::uintptr_t value) const {
  const auto it = open_.find(value);
  return it != open_.end() ? &it->second : nullptr;
}

std::optional<HandleObject> HandleTable::remove(std::uintptr_t value, HandleKind kind) {
  const auto it = open_.find(value);
  if (it == open_.end() || it->second.kind != kind) {
    if (it == open_.end() && handed_out(value)) {
      ++double_closes_;
    } else {
      ++bad_closes_;
    }
    return std::nullopt;
  }
  last_found_.forget(value);
  HandleObject object = std::move(it->second);
  open_.erase(it);
  return object;
}

bool HandleTable::handed_out(std::uintptr_t value) const noexcept {
  const auto in = [value](std::uintptr_t first, std::uintptr_t next, std::uintptr_t step) {
    return value >= first && value < next && (value - first) % step == 0;
  };
  return in(kFirstKernel, next_kernel_, kKernelStep) || in(kFirstSc, next_sc_, kScStep);
}

std::vector<HandleTable::OpenHandle> HandleTable::open_handles() const {
  std::vector<OpenHandle> out;
  for (const auto& [value, object] : open_) out.push_back(OpenHandle{value, object});
  return out;
}

std::size_t HandleTable::open_count(HandleKind kind) const {
  std::size_t n = 0;
  for (const auto& [value, object] : open_) n += object.kind == kind ? 1u : 0u;
  return n;
}

}  // namespace korlix::machine
