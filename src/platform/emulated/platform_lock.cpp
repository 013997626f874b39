#include <korlix/emulated/platform_lock.h>

namespace korlix::emulated {

void PlatformLock::lock() {
  const std::thread::id me = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return;
  }
  mutex_.lock();
  owner_.store(me, std::memory_order_relaxed);
  depth_ = 1;
}

void PlatformLock::unlock() noexcept {
  if (--depth_ != 0) return;
  owner_.store(std::thread::id{}, std::memory_order_relaxed);
  mutex_.unlock();
}

bool PlatformLock::lock_from_trap() noexcept {
  const std::thread::id me = std::this_thread::get_id();
  // Only this thread ever stores its own id, so the answer cannot change
  // under us: either we interrupted our own platform call or we did not.
  if (owner_.load(std::memory_order_relaxed) == me) return false;
  // try_lock, not lock: a spin that never sleeps inside the C library.
  while (!mutex_.try_lock()) std::this_thread::yield();
  owner_.store(me, std::memory_order_relaxed);
  depth_ = 1;
  return true;
}

}  // namespace korlix::emulated
