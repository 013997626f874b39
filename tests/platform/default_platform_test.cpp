// A program that installs no platform gets the default one on first use;
// where the system refuses to build it, the component still raises nothing:
// OpenDriver fails, and GetLastError says why.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <Port_32.h>
#include <korlix/platform/backend.h>
#include <korlix/platform/win32_calls.h>

#include "sanitizers.h"

namespace korlix {
namespace {

// Runs in a process of its own (the default platform is the process's):
// exits 0 when every expectation held, else says which did not.
[[noreturn]] void open_without_a_free_descriptor() {
  if (platform::installed() != nullptr) {
    std::fputs("a platform was installed before the test\n", stderr);
    std::exit(1);
  }
  // No descriptor is left for the emulated PC's memory.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const int lowest_free = ::dup(0);
  ::close(lowest_free);
  rlimit tight = limit;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ::setrlimit(RLIMIT_NOFILE, &tight);

  bool opened = true;
  win32::DWORD error = 0;
  try {
    auto korlix = std::make_unique<Port_32::TKorlix>(nullptr);
    opened = korlix->OpenDriver();
    error = win32::GetLastError();
  } catch (...) {
    std::fputs("an exception left the component\n", stderr);
    std::exit(1);
  }
  const bool kept = platform::installed() != nullptr;
  // Given a descriptor again, the next call gets the machine: the failure
  // was not kept.
  ::setrlimit(RLIMIT_NOFILE, &limit);
  (void)win32::GetVersion();
  const bool built_later = platform::installed() != nullptr;
  std::fprintf(stderr, "opened %d, error %lu, kept %d, built later %d\n", opened, static_cast<unsigned long>(error),
               kept, built_later);
  std::exit(!opened && error == win32::ERROR_TOO_MANY_OPEN_FILES && !kept && built_later ? 0 : 1);
}

TEST(DefaultPlatform, ThatTheSystemRefusesFailsOpenDriverWithTheReason) {
  // The sanitizers' checks open descriptors of their own (a pipe to probe
  // memory), which the test's limit refuses them too.
  if (testing::kAddressSanitizer || testing::kThreadSanitizer) {
    GTEST_SKIP() << "the sanitizers' runtime needs free descriptors";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(open_without_a_free_descriptor(), ::testing::ExitedWithCode(0), "opened 0, error 4, kept 0, built later 1");
}

}  // namespace
}  // namespace korlix
