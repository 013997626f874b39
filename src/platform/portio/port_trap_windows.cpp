// The trap on Windows: a process without I/O privilege gets a privileged
// instruction exception (EXCEPTION_PRIV_INSTRUCTION) for a port instruction,
// from Windows and from Wine alike. A vectored handler sees it before any
// frame-based handler does.
//
// 32-bit Wine running under qemu-user reports the same refusal as an illegal
// instruction instead (qemu leaves the trap number out of the signal frame,
// and Wine takes an unknown trap for an illegal opcode). A port instruction
// is never an illegal opcode on a real processor, and the handler acts only
// on an instruction it decodes as one, so it takes both codes.
//
// An instruction the backend declines is left to the handlers after this
// one: the program sees the exception, as it would without the trap.

#include <windows.h>

#include <mutex>

#include "instruction_emulation.h"

namespace korlix::platform::port {
namespace {

std::mutex g_mutex;
unsigned g_holders = 0;
void* g_handler = nullptr;

constexpr std::uintptr_t kDirectionFlag = 0x400;

template <class Register>
std::uintptr_t* reg(Register& r) {
  static_assert(sizeof(Register) == sizeof(std::uintptr_t));
  return reinterpret_cast<std::uintptr_t*>(&r);
}

CpuRegisters registers_of(CONTEXT& c) {
#if defined(_M_X64) || defined(__x86_64__)
  return {reg(c.Rip), reg(c.Rax), reg(c.Rdx), reg(c.Rcx), reg(c.Rsi), reg(c.Rdi), (c.EFlags & kDirectionFlag) != 0, false};
#else
  return {reg(c.Eip), reg(c.Eax), reg(c.Edx), reg(c.Ecx), reg(c.Esi), reg(c.Edi), (c.EFlags & kDirectionFlag) != 0, false};
#endif
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_PRIV_INSTRUCTION && code != EXCEPTION_ILLEGAL_INSTRUCTION) return EXCEPTION_CONTINUE_SEARCH;
  CpuRegisters regs = registers_of(*info->ContextRecord);
  if (emulate_port_instruction(regs)) return EXCEPTION_CONTINUE_EXECUTION;
  return EXCEPTION_CONTINUE_SEARCH;  // declined, or some other instruction: not ours
}

}  // namespace

// Asked of the system's own view of the address space; a page is usable
// when committed and not a guard page, readable or writable as needed.
bool buffer_accessible(std::uintptr_t first, std::size_t bytes, bool for_writing) noexcept {
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  std::uintptr_t at = first;
  const std::uintptr_t end = first + bytes;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) return false;  // NOLINT
    if (info.State != MEM_COMMIT || (info.Protect & PAGE_GUARD) != 0 ||
        (info.Protect & (for_writing ? kWritable : kReadable)) == 0) {
      return false;
    }
    const std::uintptr_t region_end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
    if (region_end <= at) return false;
    at = region_end;
  }
  return true;
}

PortTrap::PortTrap() {
  std::lock_guard lock(g_mutex);
  if (g_holders++ != 0) return;
  g_handler = AddVectoredExceptionHandler(1, on_exception);
}

PortTrap::~PortTrap() {
  std::lock_guard lock(g_mutex);
  if (--g_holders != 0) return;
  if (g_handler != nullptr) RemoveVectoredExceptionHandler(g_handler);
  g_handler = nullptr;
}

bool PortTrap::installed() noexcept {
  std::lock_guard lock(g_mutex);
  return g_holders != 0;
}

}  // namespace korlix::platform::port
