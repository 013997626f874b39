#include "bounded_claim.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <mutex>
#include <optional>

#include <linux/ppdev.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace korlix::host {
namespace {

// Does nothing: its arrival alone ends the claim's wait (with EINTR, as it
// is installed without SA_RESTART).
extern "C" void end_the_wait(int) {}

// The signal that ends a wait: one of the real-time signals a program is
// least likely to use. Where the program uses it after all (its handler is
// not the default), the claim waits without a bound: the port was free when
// korlix looked a moment earlier.
int wait_signal() { return SIGRTMAX - 1; }

// One claim at a time in this process: the signal's disposition is the
// process's.
std::mutex g_claiming;

class ClaimTimer {
 public:
  ClaimTimer(int signal, unsigned wait_ms) {
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal;
    event._sigev_un._tid = ::gettid();
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
    armed_ = true;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(wait_ms / 1000);
    when.it_value.tv_nsec = static_cast<long>(wait_ms % 1000) * 1000000L;
    ::timer_settime(timer_, 0, &when, nullptr);
  }
  ~ClaimTimer() {
    if (armed_) ::timer_delete(timer_);
  }
  ClaimTimer(const ClaimTimer&) = delete;
  ClaimTimer& operator=(const ClaimTimer&) = delete;

 private:
  timer_t timer_{};
  bool armed_ = false;
};

}  // namespace

int claim_parport(int fd, unsigned wait_ms) {
  const std::lock_guard lock(g_claiming);
  const int signal = wait_signal();
  struct sigaction previous {};
  ::sigaction(signal, nullptr, &previous);
  const bool ours = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL;
  if (ours) {
    struct sigaction act {};
    act.sa_handler = end_the_wait;
    sigemptyset(&act.sa_mask);
    ::sigaction(signal, &act, nullptr);
  }
  sigset_t wanted;
  sigset_t mask;
  sigemptyset(&wanted);
  sigaddset(&wanted, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &wanted, &mask);
  int result = 0;
  {
    // Disarmed before the handler goes: a signal it sends late still finds it.
    std::optional<ClaimTimer> timer;
    if (ours) timer.emplace(signal, wait_ms);
    // Another signal may end the wait early too: the claim is made again
    // until the time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    do {
      result = ::ioctl(fd, PPCLAIM) == 0 ? 0 : errno;
    } while (result == EINTR && std::chrono::steady_clock::now() < deadline);
  }
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  if (ours) ::sigaction(signal, &previous, nullptr);
  return result == EINTR ? EBUSY : result;
}

}  // namespace korlix::host
