// The port-instruction trap: while a PortTrap is held, a port instruction
// that the processor refuses (the process has no I/O privilege) is decoded at
// the faulting instruction pointer, handed to the installed backend
// (Backend::perform_trapped), and the program resumes after it with the
// registers the instruction would have changed. Any other fault takes its
// ordinary course: a real crash stays a crash. A port instruction the backend
// declines crashes on Linux as well; on Windows, where the direct path runs
// for real and the system may grant the process no port access, it completes
// as if nothing answered at the port (reads give all ones, writes go nowhere).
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

}  // namespace korlix::platform::port
