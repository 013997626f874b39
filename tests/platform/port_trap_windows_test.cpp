// The trap's vectored handler on Windows: port instructions the backend
// declines reach the program as the privileged-instruction exception they
// are, and the handler is gone with the last holder.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <korlix/platform/backend.h>
#include <korlix/platform/port_instructions.h>
#include <korlix/platform/port_trap.h>

#include "privileged_instruction_watcher.h"

namespace korlix::platform::port {
namespace {

// A backend that performs every trapped instruction (a read gives 0x42), or
// declines every one.
class Ports final : public Backend {
 public:
  // The flag fixed here decides, for the life of the object, whether perform_trapped reports every
  // instruction as done or none of them.
  explicit Ports(bool performs) : performs_(performs) {}
  // t.value is set to 0x42 before either answer. When declining, only the false return tells the
  // trap the instruction was not performed, so that the first test's buffer stays 0x11.
  bool perform_trapped(TrappedPortInstruction& t) override {
    t.value = 0x42;
    return performs_;
  }
  const char* name() const noexcept override { return "ports"; }
  // None of the Win32 members from here on are called by these tests. Each answers zero, null or
  // nothing, so that Ports can be instantiated.
  DWORD GetVersion() override { return 0; }
  UINT GetWindowsDirectoryA(LPSTR, UINT) override { return 0; }
  HANDLE CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) override { return nullptr; }
  BOOL CloseHandle(HANDLE) override { return 0; }
  BOOL DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) override { return 0; }
  DWORD GetLastError() override { return 0; }
  void SetLastError(DWORD) override {}
  void Sleep(DWORD) override {}
  BOOL QueryPerformanceCounter(LARGE_INTEGER*) override { return 0; }
  BOOL QueryPerformanceFrequency(LARGE_INTEGER*) override { return 0; }
  SC_HANDLE OpenSCManagerA(LPCSTR, LPCSTR, DWORD) override { return nullptr; }
  SC_HANDLE CreateServiceA(SC_HANDLE, LPCSTR, LPCSTR, DWORD, DWORD, DWORD, DWORD, LPCSTR, LPCSTR, LPDWORD, LPCSTR,
                           LPCSTR, LPCSTR) override {
    return nullptr;
  }
  SC_HANDLE OpenServiceA(SC_HANDLE, LPCSTR, DWORD) override { return nullptr; }
  BOOL StartServiceA(SC_HANDLE, DWORD, LPCSTR*) override { return 0; }
  BOOL ControlService(SC_HANDLE, DWORD, LPSERVICE_STATUS) override { return 0; }
  BOOL DeleteService(SC_HANDLE) override { return 0; }
  BOOL CloseServiceHandle(SC_HANDLE) override { return 0; }

 private:
  bool performs_;
};

// With every instruction declined, each of the three must pass through the trap to the watcher.
// The watcher counts each one and steps over it.
TEST(PortTrapWindows, DeclinedInstructionsReachTheProgram) {
  Ports none(false);
  ScopedBackend use(none);
  PortTrap trap;
  PrivilegedInstructionWatcher watcher;
  // If the watcher failed to register, a declined instruction would go unhandled, so the test
  // stops here instead.
  ASSERT_TRUE(watcher.watching());
  in8(0x378);
  out16(0x1F0, 0x55);
  std::vector<std::uint8_t> bytes(4, 0x11);
  // A REP instruction faults once, not once per element. The watcher zeroes the count and steps
  // over it, so nothing is transferred and this adds one to seen().
  rep_insb(0x300, bytes.data(), 4);
  EXPECT_EQ(watcher.seen(), 3) << "a declined instruction passed for done";
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(4, 0x11));
}

// Two nested PortTrap holders: the handler stays installed until both are gone. While it is
// installed, the performing backend answers each read with 0x42 before any watcher sees it.
TEST(PortTrapWindows, HandlerGoesWithTheLastHolder) {
  Ports ports(true);
  ScopedBackend use(ports);
  PrivilegedInstructionWatcher watcher;
  ASSERT_TRUE(watcher.watching());
  EXPECT_FALSE(PortTrap::installed());
  {
    PortTrap a;
    {
      PortTrap b;
      EXPECT_TRUE(PortTrap::installed());
      EXPECT_EQ(in8(0x378), 0x42);
    }
    EXPECT_TRUE(PortTrap::installed());
    EXPECT_EQ(in8(0x378), 0x42);
  }
  EXPECT_EQ(watcher.seen(), 0);  // the trap completed both
  EXPECT_FALSE(PortTrap::installed());
  // With no holder left, the refused read reaches the watcher, which steps over it; the value read
  // is not checked.
  in8(0x378);  // now the watcher's
  EXPECT_EQ(watcher.seen(), 1);
}

}  // namespace
}  // namespace korlix::platform::port
