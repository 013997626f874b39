// The emulated platform's lock: one platform call at a time (the journal and
// the machine are one story), taken again freely by the thread that holds it
// (a journal sink may make calls of its own).
//
// A port instruction the process executes reaches the machine through the
// port trap, perhaps inside a signal handler that interrupted any code at
// all. The trap takes the lock with lock_from_trap(), which never waits on
// the code it interrupted: when this very thread holds the lock, it is in
// the middle of a platform call whose machine state is half changed, and the
// instruction is refused rather than performed on it.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace korlix::emulated {

class PlatformLock {
 public:
  void lock();
  void unlock() noexcept;
  // Inside the fault handler: allocates nothing. Waits for another thread
  // that holds the lock (it is not interrupted, so it will let go) and takes
  // it; returns false, taking nothing, when this thread holds it.
  bool lock_from_trap() noexcept;

 private:
  static_assert(std::atomic<std::thread::id>::is_always_lock_free);
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  unsigned depth_ = 0;  // the owner's own count of nested calls
};

}  // namespace korlix::emulated
