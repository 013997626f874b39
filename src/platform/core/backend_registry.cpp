#include <korlix/platform/backend.h>

#include <atomic>

namespace korlix::platform {
namespace {

// The backend the process uses: what a program installed, or the default
// once it was created. The only process-wide state of the platform layer.
std::atomic<Backend*> g_installed{nullptr};

}  // namespace

Backend* installed() noexcept { return g_installed.load(std::memory_order_acquire); }

Backend* install(Backend* backend) noexcept { return g_installed.exchange(backend, std::memory_order_acq_rel); }

Backend& install_if_none(Backend& backend) noexcept {
  Backend* expected = nullptr;
  if (g_installed.compare_exchange_strong(expected, &backend, std::memory_order_acq_rel)) return backend;
  return *expected;
}

}  // namespace korlix::platform
