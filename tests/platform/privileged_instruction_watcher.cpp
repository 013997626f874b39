#include <windows.h>

#include <cstdint>

#include "privileged_instruction_watcher.h"

namespace korlix::platform::port {
namespace {

volatile LONG g_seen = 0;

// The bytes of a port instruction the watcher steps over: operand-size and
// REP prefixes, then a one-byte opcode (the forms with the port in DX).
std::uintptr_t length_at(const std::uint8_t* code) {
  std::uintptr_t n = 0;
  while (code[n] == 0x66 || code[n] == 0xF3) ++n;
  return n + 1;
}

// 32-bit Wine under qemu-user reports a refused port instruction as an
// illegal one, as the port trap knows too.
LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_PRIV_INSTRUCTION && code != EXCEPTION_ILLEGAL_INSTRUCTION) return EXCEPTION_CONTINUE_SEARCH;
  g_seen = g_seen + 1;
  CONTEXT& c = *info->ContextRecord;
#if defined(__x86_64__)
  c.Rip += length_at(reinterpret_cast<const std::uint8_t*>(c.Rip));
  if (reinterpret_cast<const std::uint8_t*>(info->ExceptionRecord->ExceptionAddress)[0] == 0xF3) c.Rcx = 0;
#else
  c.Eip += length_at(reinterpret_cast<const std::uint8_t*>(c.Eip));
  if (reinterpret_cast<const std::uint8_t*>(info->ExceptionRecord->ExceptionAddress)[0] == 0xF3) c.Ecx = 0;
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
