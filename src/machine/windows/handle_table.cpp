/*
 * Hands out handle values from two sequences, one for kernel objects and one for service-manager
 * objects, and maps each open value to its object. A value comes from the next slot of its kind's
 * sequence, skipping any still open, and goes back on close. Lookups and closes check the kind as
 * well as the value. Bad closes and double closes are counted, not thrown.
 */
#include <korlix/machine/windows/handle_table.h>

#include <stdexcept>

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

// The kernel range ends below the first service-manager value, so no value can belong to both
// sequences.
static_assert(HandleTable::kLastKernel < HandleTable::kFirstSc, "the two sequences must never meet");

HandleTable::HandleTable(Layout layout) {
  // A layout value outside its sequence's range is ignored, and that sequence keeps its default.
  if (kernel_.holds(layout.last_kernel)) kernel_.last = layout.last_kernel;
  if (kernel_.holds(layout.next_kernel)) kernel_.next = layout.next_kernel;
  if (sc_.holds(layout.next_sc)) sc_.next = layout.next_sc;
}

bool HandleTable::full(HandleKind kind) const noexcept { return sequence_of(kind).full(); }

std::optional<std::uintptr_t> HandleTable::take(Sequence& sequence) {
  if (sequence.full()) return std::nullopt;
  // At most one pass over the sequence's values, so a sequence with every value open ends with
  // nothing instead of looping.
  for (std::uintptr_t tried = 0; tried < sequence.values(); ++tried) {
    const std::uintptr_t value = sequence.next;
    // After the last value, counting starts again at first: with first 4, step 4 and last 12, the
    // values run 4, 8, 12, 4 and wrapped is set.
    if (value == sequence.last) {
      sequence.next = sequence.first;
      sequence.wrapped = true;
    } else {
      sequence.next += sequence.step;
    }
    if (open_.find(value) == open_.end()) return value;
  }
  return std::nullopt;
}

std::optional<std::uintptr_t> HandleTable::add(HandleObject object) {
  Sequence& sequence = sequence_of(object.kind);
  const std::optional<std::uintptr_t> value = take(sequence);
  if (!value) return std::nullopt;
  const bool added = open_.emplace(*value, std::move(object)).second;
  // take() skips open values: a value already in the table means the
  // sequences overlap, and a handle would silently stand for another.
  if (!added) throw std::logic_error("handle value handed out twice");
  // The sequence's open count rises only after the insert succeeded, so a failed add leaves it
  // unchanged.
  ++sequence.open;
  return value;
}

HandleObject* HandleTable::find(std::uintptr_t value, HandleKind kind) {
  HandleObject* const object = last_found_.find(open_, value);
  // An open value of another kind is reported as absent, the same as an unknown value.
  return object != nullptr && object->kind == kind ? object : nullptr;
}

const HandleObject* HandleTable::find(std::uintptr_t value) const {
  const auto it = open_.find(value);
  return it != open_.end() ? &it->second : nullptr;
}

std::optional<HandleObject> HandleTable::remove(std::uintptr_t value, HandleKind kind) {
  const auto it = open_.find(value);
  if (it == open_.end() || it->second.kind != kind) {
    // A value that is not open but was once handed out counts as a double close. A wrong kind or a
    // value never issued counts as a bad close.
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
  --sequence_of(object.kind).open;
  return object;
}

bool HandleTable::handed_out(std::uintptr_t value) const noexcept {
  return kernel_.handed_out(value) || sc_.handed_out(value);
}

std::vector<HandleTable::OpenHandle> HandleTable::open_handles() const {
  std::vector<OpenHandle> out;
  for (const auto& [value, object] : open_) out.push_back(OpenHandle{value, object});
  return out;
}

std::size_t HandleTable::open_count(HandleKind kind) const {
  std::size_t n = 0;
  // Counts by scanning every open handle, not by reading the sequence's own count.
  for (const auto& [value, object] : open_) n += object.kind == kind ? 1u : 0u;
  return n;
}

}  // namespace korlix::machine
