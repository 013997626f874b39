// No setup at all: the program gets the default emulated machine, on which
// the driver service is not installed yet.
#include <cstdio>

#include <Port_32.h>
#include <korlix/emulated/emulated_platform.h>
#include <korlix/printing/centronics.h>

namespace {

// Counts the checks that failed; check never stops the program, so every check runs and main's
// exit code reports whether any failed.
int failures = 0;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

// Looks up the driver's service by name on the default platform's emulated Windows; null means no
// such service is installed.
const korlix::machine::Service* driver_service() {
  return korlix::emulated::default_platform()->windows().services().find("KORLIXHW");
}

}  // namespace

int main() {
  // Created without an owner, so the program deletes it itself at the end.
  auto* korlix = new Port_32::TKorlix(nullptr);
  check(korlix->OpenDriver(), "OpenDriver() is true");
  check(korlix->ActiveHW(), "ActiveHW() is true after OpenDriver");
  check(korlix->LPTNumber() == 1, "LPTNumber() is 1");
  check(korlix::emulated::default_platform() != nullptr, "the default platform is the emulated machine");
  check(driver_service() != nullptr, "the open created the service");
  const std::uint8_t text[] = {'o', 'k', '\r', '\n'};
  const centronics::Result printed = centronics::print(*korlix, text);
  check(printed.stop == centronics::Stop::none && printed.sent == sizeof text, "the printing library prints");
  korlix->CloseDriver();
  check(!korlix->ActiveHW(), "ActiveHW() is false after CloseDriver");
  // The service was absent before OpenDriver, so finding it absent again shows that CloseDriver
  // removed it.
  check(driver_service() == nullptr, "the close stopped and deleted the service it created");
  delete korlix;
  if (failures == 0) std::puts("consumer: OK");
  return failures == 0 ? 0 : 1;
}
