// What the trap does on Linux with faults that are not its to perform, and
// how it hands SIGSEGV back: the fault handling of a POSIX process.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/platform/port_instructions.h>
#include <korlix/platform/port_trap.h>

#include "crash_status.h"

namespace korlix::platform::port {
namespace {

TEST(PortTrapDeath, OtherFaultsStillCrash) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        emulated::EmulatedPlatform pc;
        ScopedBackend use(pc);
        volatile int* nowhere = nullptr;
        *nowhere = 1;
      },
      crashed, "");
}

TEST(PortTrapDeath, PortInstructionWithoutAWillingBackendCrashes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        emulated::EmulatedPlatform pc;  // holds the trap
        install(nullptr);               // but no backend to perform it
        out8(0x80, 1);
      },
      crashed, "");
}

TEST(PortTrap, InstalledOnlyWhileAnEmulatedPlatformLives) {
  struct sigaction before {};
  sigaction(SIGSEGV, nullptr, &before);
  EXPECT_FALSE(PortTrap::installed());
  {
    emulated::EmulatedPlatform a;
    {
      emulated::EmulatedPlatform b;
      EXPECT_TRUE(PortTrap::installed());
    }
    EXPECT_TRUE(PortTrap::installed());
  }
  EXPECT_FALSE(PortTrap::installed());
  // The fault handling from before is back.
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO);
  EXPECT_EQ(reinterpret_cast<void*>(after.sa_handler), reinterpret_cast<void*>(before.sa_handler));
}

}  // namespace
}  // namespace korlix::platform::port
