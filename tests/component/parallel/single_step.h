// Counting the instructions a piece of code executes, by single-stepping it
// with the trap flag: each instruction then traps to a handler that counts
// it, a SIGTRAP handler on Linux (single_step_posix.cpp) and a vectored
// handler on Windows (single_step_windows.cpp, kept apart from the tests
// because <windows.h>'s macros clash with our Win32 surface).
#pragma once

namespace korlix::testing {

// Runs work(context) with the trap flag set; the instructions it took.
long count_single_steps(void (*work)(void*), void* context);

template <class Work>
long single_stepped(Work&& work) {
  return count_single_steps([](void* w) { (*static_cast<Work*>(w))(); }, &work);
}

// The trap flag around the stepped work, for both handlers.
inline void set_trap_flag() {
#if defined(__x86_64__)
  asm volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
#else
  asm volatile("pushfl\n\torl $0x100, (%%esp)\n\tpopfl" ::: "memory", "cc");
#endif
}

inline void clear_trap_flag() {
#if defined(__x86_64__)
  asm volatile("pushfq\n\tandq $~0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
#else
  asm volatile("pushfl\n\tandl $~0x100, (%%esp)\n\tpopfl" ::: "memory", "cc");
#endif
}

}  // namespace korlix::testing
