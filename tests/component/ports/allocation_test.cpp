// A single-port request allocates nothing: not in the component, whose
// request block is part of the object, and, once the machine is running, not
// in the emulated platform below it either (its journal records numbers into
// a ring allocated up front), on the driver path and the direct path alike.

#include "forwarding_backend.h"
#include "port_test_support.h"

#include "counting_new.h"

namespace korlix::testing {
namespace {

// Counting stops while the platform works.
class PausingBackend final : public ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;

 protected:
  void enter() override { counting_new::on = false; }
  void leave() override { counting_new::on = true; }
};

long allocations_of(void (*operation)(TKorlix&), TKorlix& k) {
  counting_new::count = 0;
  counting_new::on = true;
  operation(k);
  counting_new::on = false;
  return counting_new::count.load();
}

TEST(Allocation, SinglePortRequestsAllocateNothing) {
  OpenLink link;
  PausingBackend pausing(link.machine.platform());
  platform::ScopedBackend use(pausing);
  TKorlix& k = *link.korlix;
  EXPECT_EQ(allocations_of([](TKorlix& t) { t.GetPortB(0x300); }, k), 0);
  EXPECT_EQ(allocations_of([](TKorlix& t) { t.SetPortB(0x300, 1); }, k), 0);
  EXPECT_EQ(allocations_of([](TKorlix& t) { t.GetPortW(0x300); }, k), 0);
  EXPECT_EQ(allocations_of([](TKorlix& t) { t.SetPortL(0x300, 1); }, k), 0);
  // The block transfers allocate their transfer buffer, once per call.
  EXPECT_EQ(allocations_of(
                [](TKorlix& t) {
                  std::uint8_t buffer[16];
                  t.ReadPortFIFO(0x300, 16, buffer);
                },
                k),
            1);
}

class SteadyState : public ::testing::TestWithParam<Path> {};

// The whole road, platform included: the first requests may warm things up,
// the next thousand allocate nothing, journal or not.
TEST_P(SteadyState, SinglePortRequestsAllocateNothingAllTheWayDown) {
  OpenLink link;
  link.use(GetParam());
  TKorlix& k = *link.korlix;
  struct Case {
    const char* name;
    void (*operation)(TKorlix&);
  };
  const Case cases[] = {
      {"GetPortB", [](TKorlix& t) { t.GetPortB(0x307); }},
      {"SetPortB", [](TKorlix& t) { t.SetPortB(0x307, 0x5A); }},
      {"GetPortW", [](TKorlix& t) { t.GetPortW(0x300); }},
      {"SetPortW", [](TKorlix& t) { t.SetPortW(0x300, 0x1234); }},
      {"GetPortL", [](TKorlix& t) { t.GetPortL(0x300); }},
      {"SetPortL", [](TKorlix& t) { t.SetPortL(0x300, 0x12345678); }},
      {"GetPortB of an empty port", [](TKorlix& t) { t.GetPortB(0x3F0); }},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 16; ++i) c.operation(k);
    const std::uint64_t before = link.machine.journal().last_sequence();
    counting_new::count = 0;
    counting_new::on = true;
    for (int i = 0; i < 1000; ++i) c.operation(k);
    counting_new::on = false;
    EXPECT_EQ(counting_new::count.load(), 0) << c.name;
    // The requests were journaled all the same.
    EXPECT_GT(link.machine.journal().last_sequence(), before) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, SteadyState, ::testing::Values(Path::driver, Path::direct), path_name);

}  // namespace
}  // namespace korlix::testing
