// A replaced operator new that counts the allocations made while a test has
// counting on. Include it in exactly one source file of a test program. The
// switch and the count are lock-free atomics, so a signal handler may use
// them.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace korlix::testing::counting_new {
inline std::atomic<bool> on{false};
inline std::atomic<long> count{0};
}  // namespace korlix::testing::counting_new

// The replacement operator new takes its memory from malloc, and the
// replacement operator delete gives it back with free: the pairing is right,
// though GCC cannot see it across the replacement.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  using namespace korlix::testing;
  if (counting_new::on.load(std::memory_order_relaxed)) counting_new::count.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
