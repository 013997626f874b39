#include <korlix/platform/backend.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "default_backend.h"

namespace korlix::platform {
namespace {

// The process's platform: what a program installed, or the default created on
// first use. These two are the only process-wide state of the platform layer.
std::atomic<Backend*> g_installed{nullptr};

Backend& default_backend() {
  static std::once_flag once;
  static std::unique_ptr<Backend> backend;
  std::call_once(once, [] { backend = make_default_backend(); });
  return *backend;
}

}  // namespace

Backend& current() {
  if (Backend* backend = g_installed.load(std::memory_order_acquire)) return *backend;
  Backend& fallback = default_backend();
  Backend* expected = nullptr;
  g_installed.compare_exchange_strong(expected, &fallback, std::memory_order_acq_rel);
  return *g_installed.load(std::memory_order_acquire);
}

Backend* install(Backend* backend) noexcept { return g_installed.exchange(backend, std::memory_order_acq_rel); }

}  // namespace korlix::platform
