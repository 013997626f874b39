/*
 * Keeps the process's palette, a list of page-and-class entries behind one mutex. Registering a
 * component first registers its class, then adds one entry for its page; unregistering drops the
 * class from every page before removing it from the class registry.
 */
#include <korlix/vcl/palette.h>

#include <algorithm>
#include <mutex>

namespace korlix::vcl {
namespace {

std::mutex& palette_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The palette of the process: the design environment's own state, like the
// class registry.
std::vector<TPaletteEntry>& palette() {
  static std::vector<TPaletteEntry> entries;
  return entries;
}

}  // namespace

void RegisterComponents(std::string_view page, std::initializer_list<const TClassInfo*> classes) {
  for (const TClassInfo* component : classes) {
    if (component == nullptr) continue;
    RegisterClass(*component);
    std::lock_guard lock(palette_mutex());
    auto& entries = palette();
    // A class already on this page is skipped, but the same class may sit on several pages.
    const bool known = std::any_of(entries.begin(), entries.end(), [&](const TPaletteEntry& e) {
      return e.component == component && e.page == page;
    });
    if (!known) entries.push_back(TPaletteEntry{std::string(page), component});
  }
}

std::vector<TPaletteEntry> Palette() {
  // Returns a copy, so callers read it without holding the lock.
  std::lock_guard lock(palette_mutex());
  return palette();
}

void UnRegisterComponent(const TClassInfo& component) {
  {
    std::lock_guard lock(palette_mutex());
    std::erase_if(palette(), [&](const TPaletteEntry& e) { return e.component == &component; });
  }
  UnRegisterClass(component);
}

}  // namespace korlix::vcl
