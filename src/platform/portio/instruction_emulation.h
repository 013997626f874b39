// Emulating a trapped port instruction, shared by the fault handlers of
// each host.
#pragma once

#include <cstddef>
#include <cstdint>

#include <korlix/platform/port_trap.h>

namespace korlix::platform::port {

// The registers a port instruction reads and changes, pointer-wide.
struct CpuRegisters {
  std::uintptr_t* ip;
  std::uintptr_t* ax;
  std::uintptr_t* dx;
  std::uintptr_t* cx;
  std::uintptr_t* si;
  std::uintptr_t* di;
  bool direction_flag;
  bool in_signal_handler;  // see TrappedPortInstruction
};

// Decodes and performs the instruction at *regs.ip through the installed
// backend; true when it was done and the registers updated. A string form
// whose buffer the process may not read (OUTS) or write (INS) is not
// performed, so that its fault reaches the program as an ordinary one at
// the instruction instead of arising inside the handler.
bool emulate_port_instruction(CpuRegisters& regs) noexcept;

// Whether the process may read (or, `for_writing`, write) every byte of
// [first, first + bytes), asked of the system without touching them. Each
// host's trap defines it; it allocates nothing and may run in a signal
// handler. Where the system cannot tell, true.
bool buffer_accessible(std::uintptr_t first, std::size_t bytes, bool for_writing) noexcept;

}  // namespace korlix::platform::port
