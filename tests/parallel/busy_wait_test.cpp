// The strobe and initialise pulses are counted busy waits that the optimiser
// must keep. Single-stepping the processor (the trap flag) counts the
// instructions a call really executes, in whatever build this is.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <Port_32.h>

#include "fixture.h"

namespace korlix::testing {
namespace {

volatile std::sig_atomic_t g_steps = 0;

void on_step(int) { g_steps = g_steps + 1; }

// Runs `work` with the trap flag set and returns how many instructions it took.
template <class Work>
long single_stepped(Work&& work) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = on_step;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTRAP, &action, &previous);
  g_steps = 0;
#if defined(__x86_64__)
  asm volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
#else
  asm volatile("pushfl\n\torl $0x100, (%%esp)\n\tpopfl" ::: "memory", "cc");
#endif
  work();
#if defined(__x86_64__)
  asm volatile("pushfq\n\tandq $~0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
#else
  asm volatile("pushfl\n\tandl $~0x100, (%%esp)\n\tpopfl" ::: "memory", "cc");
#endif
  const long steps = g_steps;
  sigaction(SIGTRAP, &previous, nullptr);
  return steps;
}

TEST(BusyWait, InitRunsItsTenThousandPassesEvenOnAClosedLink) {
  TestMachine m;
  auto k = std::make_unique<Port_32::TKorlix>(nullptr);  // closed: no port access, only the wait
  const long steps = single_stepped([&] { k->LPTInit(); });
  // Every pass steps the counter and tests it: at least two instructions.
  EXPECT_GE(steps, 2 * 10000);
  // And nothing but the passes: far fewer than a hundred per pass.
  EXPECT_LT(steps, 100 * 10000);
}

TEST(BusyWait, StrobeOnAClosedLinkReturnsWithoutWaiting) {
  TestMachine m;
  auto k = std::make_unique<Port_32::TKorlix>(nullptr);
  const long steps = single_stepped([&] { k->LPTStrobe(); });
  EXPECT_LT(steps, 1000);
}

}  // namespace
}  // namespace korlix::testing
