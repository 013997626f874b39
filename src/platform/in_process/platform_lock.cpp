#include <korlix/in_process/platform_lock.h>

#include <chrono>

namespace korlix::in_process {

void PlatformLock::wait_to_take(std::thread::id me) {
  // Contention is rare (one machine, seldom shared by threads) but may last
  // a command list's 100 ms: spin briefly, then doze between tries.
  for (int tries = 0; !try_take(me); ++tries) {
    if (tries < 64) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

bool PlatformLock::lock_from_trap() noexcept {
  const std::thread::id me = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) == me) return false;
  // steady_clock reads clock_gettime, which may run in a signal handler.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!try_take(me)) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace korlix::in_process
