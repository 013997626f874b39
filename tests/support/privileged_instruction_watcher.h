// A last-resort handler for privileged-instruction exceptions, to see which
// ones get past the port trap. Kept apart from the tests: it needs
// <windows.h>, whose macros clash with our Win32 surface.
#pragma once

namespace korlix::platform::port {

// While it lives, every privileged-instruction exception that no earlier
// handler took (or the illegal-instruction one that qemu-user makes of it)
// is counted, and the instruction stepped over as if it had not been there
// (a port instruction with the port in DX: IN, OUT, and their string forms,
// whose REP count is then run down).
class PrivilegedInstructionWatcher {
 public:
  PrivilegedInstructionWatcher();
  ~PrivilegedInstructionWatcher();
  PrivilegedInstructionWatcher(const PrivilegedInstructionWatcher&) = delete;
  PrivilegedInstructionWatcher& operator=(const PrivilegedInstructionWatcher&) = delete;

  long seen() const noexcept;
  bool watching() const noexcept { return handler_ != nullptr; }

 private:
  void* handler_;
};

}  // namespace korlix::platform::port
