// Emulating a trapped port instruction, shared by the fault handlers of
// each host.
#pragma once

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
};

// Decodes and performs the instruction at *regs.ip through the installed
// backend; true when it was done and the registers updated.
bool emulate_port_instruction(CpuRegisters& regs) noexcept;

// Completes the port instruction at *regs.ip as a port nobody answers would:
// a read gives all ones of its width (each element of INS too), a write goes
// nowhere, and the registers move on as the instruction moves them. For a
// host where a declined instruction must not end the program (Windows, where
// the direct path runs without I/O privilege). False when the instruction at
// *regs.ip is not a port instruction.
bool complete_refused_port_instruction(CpuRegisters& regs) noexcept;

}  // namespace korlix::platform::port
