// The driver's globals are constant-initialised, so the lists below are
// empty; they are run all the same, so that a global that needs a
// constructor gets it instead of being used unconstructed.

#include "kernel_runtime.h"

#include <cstddef>

namespace {

using Function = void (*)();

// The linker's lists: a count (or -1), the functions, a null.
extern "C" Function __CTOR_LIST__[];  // NOLINT(bugprone-reserved-identifier)
extern "C" Function __DTOR_LIST__[];  // NOLINT(bugprone-reserved-identifier)

// What the constructors registered with atexit (without __cxa_atexit, the
// destructors of globals come this way), run backwards at unload. A kernel
// has no heap to spare for it: a fixed table.
constexpr std::size_t kMaxExitFunctions = 32;
Function g_exit_functions[kMaxExitFunctions];
std::size_t g_exit_count = 0;

std::size_t listed(Function* list) noexcept {
  std::size_t count = 0;
  while (list[count + 1] != nullptr) ++count;
  return count;
}

}  // namespace

extern "C" int atexit(Function function) {  // NOLINT(cert-dcl37-c)
  if (g_exit_count == kMaxExitFunctions) return -1;
  g_exit_functions[g_exit_count++] = function;
  return 0;
}

// A call of a pure virtual function: a broken object, nothing to go on with.
extern "C" void __cxa_pure_virtual() {  // NOLINT(bugprone-reserved-identifier)
  __builtin_trap();
}

namespace korlix::korlixhw::kernel {

// Run backwards, as the linker lists them in reverse order of initialisation.
void run_constructors() noexcept {
  for (std::size_t i = listed(__CTOR_LIST__); i > 0; --i) __CTOR_LIST__[i]();
}

void run_destructors() noexcept {
  while (g_exit_count > 0) g_exit_functions[--g_exit_count]();
  for (std::size_t i = 1; i <= listed(__DTOR_LIST__); ++i) __DTOR_LIST__[i]();
}

}  // namespace korlix::korlixhw::kernel
