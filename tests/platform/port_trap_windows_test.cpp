// The trap's vectored handler on Windows: port instructions nobody performs
// complete as refused instead of ending the program, and the handler is gone
// with the last holder.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <korlix/platform/backend.h>
#include <korlix/platform/port_instructions.h>
#include <korlix/platform/port_trap.h>

#include "privileged_instruction_watcher.h"

namespace korlix::platform::port {
namespace {

// A backend with no ports of its own: it declines every trapped instruction.
class NoPorts final : public Backend {
 public:
  const char* name() const noexcept override { return "no ports"; }
  DWORD GetVersion() override { return 0; }
  UINT GetWindowsDirectoryA(LPSTR, UINT) override { return 0; }
  HANDLE CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) override { return nullptr; }
  BOOL CloseHandle(HANDLE) override { return 0; }
  BOOL DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) override { return 0; }
  DWORD GetLastError() override { return 0; }
  void SetLastError(DWORD) override {}
  void Sleep(DWORD) override {}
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
};

TEST(PortTrapWindows, DeclinedInstructionsCompleteAsRefused) {
  NoPorts none;
  ScopedBackend use(none);
  PortTrap trap;
  EXPECT_EQ(in8(0x378), 0xFF);
  EXPECT_EQ(in16(0x1F0), 0xFFFF);
  EXPECT_EQ(in32(0x300), 0xFFFFFFFFu);
  out8(0x378, 0x55);  // goes nowhere, and the program goes on
  out32(0x300, 1);
  std::vector<std::uint8_t> bytes(6, 0);
  rep_insb(0x300, bytes.data(), 5);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
  std::vector<std::uint16_t> words(3, 0);
  rep_insw(0x1F0, words.data(), 2);
  EXPECT_EQ(words, (std::vector<std::uint16_t>{0xFFFF, 0xFFFF, 0}));
  rep_outsb(0x300, bytes.data(), 5);
}

TEST(PortTrapWindows, HandlerGoesWithTheLastHolder) {
  NoPorts none;
  ScopedBackend use(none);
  PrivilegedInstructionWatcher watcher;
  ASSERT_TRUE(watcher.watching());
  EXPECT_FALSE(PortTrap::installed());
  {
    PortTrap a;
    {
      PortTrap b;
      EXPECT_TRUE(PortTrap::installed());
      in8(0x378);
    }
    EXPECT_TRUE(PortTrap::installed());
    in8(0x378);
  }
  EXPECT_EQ(watcher.seen(), 0);  // the trap completed both
  EXPECT_FALSE(PortTrap::installed());
  in8(0x378);  // `in al,dx`, one byte: now the watcher's
  EXPECT_EQ(watcher.seen(), 1);
}

}  // namespace
}  // namespace korlix::platform::port
