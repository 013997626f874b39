// The strobe and initialise pulses are counted busy waits that the optimiser
// must keep. Single-stepping the processor (the trap flag) counts the
// instructions a call really executes, in whatever build this is.

#include <gtest/gtest.h>

#include <memory>

#include <Port_32.h>

#include "fixture.h"
#include "single_step.h"

namespace korlix::testing {
namespace {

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
