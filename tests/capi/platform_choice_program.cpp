// The platform chosen in code, in a process of its own (the choice must come
// before the process's first call): refusals first, then a choice that goes
// before what the environment says (the test sets KORLIX_PLATFORM to a
// platform no build has), then a choice that comes too late.
#include <korlix.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

int g_failures = 0;

void expect(bool ok, const char* what) {
  if (ok) return;
  ++g_failures;
  std::fprintf(stderr, "FAILED: %s (%s)\n", what, korlix_error_detail());
}

void expect_refused(std::int32_t result, std::uint32_t error, const char* what) {
  expect(result == 0 && korlix_last_error() == error, what);
}

}  // namespace

int main() {
  expect_refused(korlix_choose_platform("nonsense", nullptr), KORLIX_ERROR_INVALID_PARAMETER, "an unknown name");
  expect_refused(korlix_choose_platform(nullptr, nullptr), KORLIX_ERROR_INVALID_PARAMETER, "no name");
  expect_refused(korlix_choose_platform("emulated", "0x300-0x31f,then"), KORLIX_ERROR_INVALID_PARAMETER,
                 "a port list with a word in it");
#if !defined(_WIN32)
  expect_refused(korlix_choose_platform("windows", nullptr), KORLIX_ERROR_NOT_SUPPORTED, "Windows off Windows");
#endif
  expect(korlix_choose_platform("emulated", "") == 1, "the emulated PC");

  korlix_t* k = korlix_create();
  expect(k != nullptr && korlix_open_driver(k) == 1, "the open on the platform chosen");
  // Only the emulated PC has a printer to read: the choice was taken over
  // the environment's platform.
  std::uint32_t length = 0;
  expect(korlix_emulated_printer_output(nullptr, 0, &length) == 1, "the emulated PC's printer");
  expect_refused(korlix_choose_platform("emulated", nullptr), KORLIX_ERROR_BUSY, "a choice after the first call");
  expect(std::strstr(korlix_error_detail(), "choose it before any other korlix call") != nullptr,
         "the words for a late choice");
  korlix_destroy(k);
  if (g_failures == 0) std::printf("the platform chosen in code: OK\n");
  return g_failures == 0 ? 0 : 1;
}
