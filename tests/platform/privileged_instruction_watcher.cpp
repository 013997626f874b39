#include <windows.h>

#include "privileged_instruction_watcher.h"

namespace korlix::platform::port {
namespace {

volatile LONG g_seen = 0;

// 32-bit Wine under qemu-user reports a refused port instruction as an
// illegal one, as the port trap knows too.
LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_PRIV_INSTRUCTION && code != EXCEPTION_ILLEGAL_INSTRUCTION) return EXCEPTION_CONTINUE_SEARCH;
  g_seen = g_seen + 1;
#if defined(__x86_64__)
  info->ContextRecord->Rip += 1;
#else
  info->ContextRecord->Eip += 1;
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

// Added last in the list, so that the port trap's handler sees each first.
PrivilegedInstructionWatcher::PrivilegedInstructionWatcher() : handler_(AddVectoredExceptionHandler(0, on_exception)) {
  g_seen = 0;
}

PrivilegedInstructionWatcher::~PrivilegedInstructionWatcher() {
  if (handler_ != nullptr) RemoveVectoredExceptionHandler(handler_);
}

long PrivilegedInstructionWatcher::seen() const noexcept { return g_seen; }

}  // namespace korlix::platform::port
