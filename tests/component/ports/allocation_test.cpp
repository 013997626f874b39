// A single-port request allocates nothing in the component: the request
// block is part of the object. (The platform below may allocate; its calls
// are not counted.)

#include <atomic>
#include <cstdlib>
#include <new>

#include "forwarding_backend.h"
#include "port_test_support.h"

// The replacement operator new takes its memory from malloc, and the
// replacement operator delete gives it back with free: the pairing is right,
// though GCC cannot see it across the replacement.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace korlix::testing {
namespace {

// Counting stops while the platform works.
class PausingBackend final : public ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;

 protected:
  void enter() override { g_counting = false; }
  void leave() override { g_counting = true; }
};

long allocations_of(void (*operation)(TKorlix&), TKorlix& k) {
  g_allocations = 0;
  g_counting = true;
  operation(k);
  g_counting = false;
  return g_allocations.load();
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

}  // namespace
}  // namespace korlix::testing
