// The lock of whoever drives a machine (the emulated platform takes its own
// around every platform call and every trapped port instruction). The
// journal and the fault plan take it when somebody outside such a call
// reads or changes them, so that a reader never sees an entry half
// recorded by another thread, nor a rule half added. The owner's own calls,
// which hold it already, record without taking it again.
#pragma once

namespace korlix::machine {

class Guard {
 public:
  // Taken again freely by the thread that holds it.
  virtual void lock() = 0;
  virtual void unlock() noexcept = 0;

 protected:
  Guard() = default;
  ~Guard() = default;
  Guard(const Guard&) = default;
  Guard& operator=(const Guard&) = default;
};

// Holds `guard` (none: nothing) for a scope.
class Guarded {
 public:
  explicit Guarded(Guard* guard) : guard_(guard) {
    if (guard_ != nullptr) guard_->lock();
  }
  ~Guarded() {
    if (guard_ != nullptr) guard_->unlock();
  }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

 private:
  Guard* guard_;
};

}  // namespace korlix::machine
