/*
 * Counts single steps on POSIX by pairing a SIGTRAP handler that increments a counter with the
 * trap flag set around the work. The previous handler is saved and put back afterwards.
 */
#include "single_step.h"

#include <csignal>

namespace korlix::testing {
namespace {

// Written from the signal handler while the stepped code runs, hence volatile sig_atomic_t.
volatile std::sig_atomic_t g_steps = 0;

void on_step(int) { g_steps = g_steps + 1; }

}  // namespace

long count_single_steps(void (*work)(void*), void* context) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = on_step;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTRAP, &action, &previous);
  g_steps = 0;
  set_trap_flag();
  work(context);
  clear_trap_flag();
  // Read before the old handler returns, so no later trap can still be counted.
  const long steps = g_steps;
  sigaction(SIGTRAP, &previous, nullptr);
  return steps;
}

}  // namespace korlix::testing
