#include <atomic>

#include <korlix/emulated/platform.h>

#include "../core/default_backend.h"

namespace korlix::emulated {
namespace {

std::atomic<EmulatedPlatform*> g_default{nullptr};

// A program that never looks at the journal should not keep every call of a
// long run in memory.
constexpr std::size_t kDefaultJournalCapacity = 4096;

}  // namespace

MachineConfig default_machine() { return MachineConfig{}; }

EmulatedPlatform* default_platform() noexcept { return g_default.load(std::memory_order_acquire); }

}  // namespace korlix::emulated

namespace korlix::platform {

std::unique_ptr<Backend> make_default_backend() {
  emulated::MachineConfig config = emulated::default_machine();
  config.real_time = true;
  config.journal_capacity = emulated::kDefaultJournalCapacity;
  auto backend = std::make_unique<emulated::EmulatedPlatform>(config);
  emulated::g_default.store(backend.get(), std::memory_order_release);
  return backend;
}

}  // namespace korlix::platform
