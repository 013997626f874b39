// The backend the process uses: what a program installed, or else the
// default, created on first use.
#include <korlix/platform/backend.h>

#include <atomic>

#include "default_backend.h"
#include "unavailable_backend.h"

namespace korlix::platform {
namespace {

// What a program installed, or the default once it was created. The only
// process-wide state of the platform layer.
std::atomic<Backend*> g_installed{nullptr};

}  // namespace

Backend* installed() noexcept { return g_installed.load(std::memory_order_acquire); }

Backend* install(Backend* backend) noexcept { return g_installed.exchange(backend, std::memory_order_acq_rel); }

Backend& install_if_none(Backend& backend) noexcept {
  Backend* expected = nullptr;
  if (g_installed.compare_exchange_strong(expected, &backend, std::memory_order_acq_rel)) return backend;
  return *expected;
}

Backend& current() {
  if (Backend* backend = installed()) return *backend;
  try {
    return install_if_none(create_default_backend());
  } catch (...) {
    // Not installed: the next call tries again, as the system may give
    // next time what it refused now.
    return unavailable_backend(error_of(std::current_exception()));
  }
}

}  // namespace korlix::platform
