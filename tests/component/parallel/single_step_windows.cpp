#include <windows.h>

#include "single_step.h"

namespace korlix::testing {
namespace {

constexpr DWORD kTrapFlag = 0x100;

volatile LONG g_steps = 0;
volatile bool g_stepping = false;

// 32-bit Wine under qemu-user reports each trace trap as a breakpoint (qemu
// leaves the trap number out of the signal frame), and then moves the
// context back one byte as it does over an INT3, while the exception address
// stays where the program stopped. The stepped code holds no INT3, so while
// this handler is installed a breakpoint is a step, resumed where it stopped.
bool is_step(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  if (record.ExceptionCode == EXCEPTION_SINGLE_STEP) return true;
  if (record.ExceptionCode != EXCEPTION_BREAKPOINT) return false;
#if defined(__x86_64__)
  info->ContextRecord->Rip = reinterpret_cast<DWORD64>(record.ExceptionAddress);
#else
  info->ContextRecord->Eip = reinterpret_cast<DWORD>(record.ExceptionAddress);
#endif
  return true;
}

// The system clears the trap flag with each step; while stepping, the
// handler sets it again for the next instruction.
LONG CALLBACK on_step(EXCEPTION_POINTERS* info) {
  if (!is_step(info)) return EXCEPTION_CONTINUE_SEARCH;
  g_steps = g_steps + 1;
  if (g_stepping) {
    info->ContextRecord->EFlags |= kTrapFlag;
  } else {
    info->ContextRecord->EFlags &= ~kTrapFlag;
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

long count_single_steps(void (*work)(void*), void* context) {
  void* handler = AddVectoredExceptionHandler(1, on_step);
  g_steps = 0;
  g_stepping = true;
  set_trap_flag();
  work(context);
  g_stepping = false;  // the step after this store is the last
  clear_trap_flag();
  const long steps = g_steps;
  RemoveVectoredExceptionHandler(handler);
  return steps;
}

}  // namespace korlix::testing
