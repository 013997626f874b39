// Counting the instructions a piece of code executes, by single-stepping it
// (the trap flag) under a vectored handler. Kept apart from the tests: it
// needs <windows.h>, whose macros clash with our Win32 surface.
#pragma once

namespace korlix::testing {

// Runs work(context) with the trap flag set; the instructions it took.
long count_single_steps(void (*work)(void*), void* context);

template <class Work>
long single_stepped(Work&& work) {
  return count_single_steps([](void* w) { (*static_cast<Work*>(w))(); }, &work);
}

}  // namespace korlix::testing
