#include <windows.h>

#include <cstdint>

#include "privileged_instruction_watcher.h"

namespace korlix::platform::port {
namespace {

volatile LONG g_seen = 0;

// A port instruction the watcher steps over: operand-size and REP prefixes
// (in either order), then a one-byte opcode (the forms with the port in DX).
struct Stepped {
  std::uintptr_t length;
  bool rep;
};

Stepped step_over(const std::uint8_t* code) {
  Stepped s{0, false};
  for (; code[s.length] == 0x66 || code[s.length] == 0xF3; ++s.length) s.rep = s.rep || code[s.length] == 0xF3;
  ++s.length;
  return s;
}

// 32-bit Wine under qemu-user reports a refused port instruction as an
// illegal one, as the port trap knows too.
LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_PRIV_INSTRUCTION && code != EXCEPTION_ILLEGAL_INSTRUCTION) return EXCEPTION_CONTINUE_SEARCH;
  g_seen = g_seen + 1;
  CONTEXT& c = *info->ContextRecord;
#if defined(__x86_64__)
  const Stepped s = step_over(reinterpret_cast<const std::uint8_t*>(c.Rip));
  c.Rip += s.length;
  if (s.rep) c.Rcx = 0;
#else
  const Stepped s = step_over(reinterpret_cast<const std::uint8_t*>(c.Eip));
  c.Eip += s.length;
  if (s.rep) c.Ecx = 0;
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
