// The in-process platform's lock: one platform call at a time (the journal and
// the machine are one story), taken again freely by the thread that holds it
// (a journal sink may make calls of its own).
//
// A port instruction the process executes reaches the machine through the
// port trap, perhaps inside a signal handler that interrupted any code at
// all. The trap takes the lock with lock_from_trap(), which never waits on
// the code it interrupted: when this very thread holds the lock, it is in
// the middle of a platform call whose machine state is half changed, and the
// instruction is refused rather than performed on it.
//
// The owner word is the lock itself, taken with one compare-and-swap, so
// that there is no moment at which a thread holds the lock and the word does
// not say so: a signal can land anywhere and the trap still knows.
#pragma once

#include <atomic>
#include <thread>

#include <korlix/machine/guard.h>

namespace korlix::in_process {

// Also the guard of the machine's journal and fault plan, for their readers
// outside a platform call. (Final: the platform's own calls reach lock()
// and unlock() directly, inline.)
class PlatformLock final : public machine::Guard {
 public:
  // Inline: every platform call takes the lock, almost always at once.
  void lock() override {
    const std::thread::id me = std::this_thread::get_id();
    // Only this thread ever stores its own id: the answer cannot change under us.
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    if (!try_take(me)) wait_to_take(me);
  }
  void unlock() noexcept override {
    if (--depth_ != 0) return;
    owner_.store(std::thread::id{}, std::memory_order_release);
  }
  // Inside the fault handler: allocates nothing and makes no call that
  // could. Waits for another thread that holds the lock, up to a second (a
  // platform call takes far less; longer, and that thread may itself wait on
  // something the interrupted code holds), and takes it; returns false,
  // taking nothing, when this thread holds it or the wait ran out.
  bool lock_from_trap() noexcept;

 private:
  static_assert(std::atomic<std::thread::id>::is_always_lock_free);
  bool try_take(std::thread::id me) noexcept {
    std::thread::id none{};
    if (!owner_.compare_exchange_strong(none, me, std::memory_order_acquire, std::memory_order_relaxed)) return false;
    depth_ = 1;
    return true;
  }
  void wait_to_take(std::thread::id me);

  std::atomic<std::thread::id> owner_{};
  unsigned depth_ = 0;  // the owner's own count of nested calls
};

}  // namespace korlix::in_process
