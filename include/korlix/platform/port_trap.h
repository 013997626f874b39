// The port-instruction trap: while a PortTrap is held, a port instruction
// that the processor refuses (the process has no I/O privilege) is decoded at
// the faulting instruction pointer, handed to the installed backend
// (Backend::perform_trapped), and the program resumes after it with the
// registers the instruction would have changed. Any other fault takes its
// ordinary course: a real crash stays a crash. So does a port instruction
// the backend declines: the program sees the fault (SIGSEGV on Linux, the
// privileged-instruction exception on Windows) as it would without the trap.
#pragma once

namespace korlix::platform::port {

// The last holder to go removes the trap and puts the previous fault
// handling back.
class PortTrap {
 public:
  PortTrap();
  ~PortTrap();
  PortTrap(const PortTrap&) = delete;
  PortTrap& operator=(const PortTrap&) = delete;

  static bool installed() noexcept;
};

// While one is held on a thread, a port instruction of that thread which no
// backend performs does not fault: it is skipped (an IN reads all ones, a
// string form moves nothing) and refused() says so. For callers that must
// fail a call rather than end the process, as the C interface must; the
// component itself keeps the fault, as without the trap. Only a port
// instruction is skipped: any other fault stays a crash.
class RefusedInstructionsFail {
 public:
  RefusedInstructionsFail() noexcept;
  ~RefusedInstructionsFail();
  RefusedInstructionsFail(const RefusedInstructionsFail&) = delete;
  RefusedInstructionsFail& operator=(const RefusedInstructionsFail&) = delete;

  // A port instruction was skipped since this one was taken.
  bool refused() const noexcept;

 private:
  bool outer_armed_;
  bool outer_refused_;
};

}  // namespace korlix::platform::port
