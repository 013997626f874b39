// A program built with nothing but the compiler and pkg-config's flags for
// one edition (scripts/package builds it against the unpacked Debian
// package): it compiles against the edition it asked for, links, and opens
// and closes the component on the emulated PC.
#include <cstdio>

#include <Port_32.h>

static_assert(Port_32::kEditionA == (KORLIX_EXPECT_EDITION_A != 0), "pkg-config gave the other edition");

int main() {
  Port_32::TKorlix korlix(nullptr);
  if (!korlix.OpenDriver() || !korlix.ActiveHW()) {
    std::fprintf(stderr, "FAILED: OpenDriver\n");
    return 1;
  }
  korlix.CloseDriver();
  if (korlix.ActiveHW()) {
    std::fprintf(stderr, "FAILED: ActiveHW after CloseDriver\n");
    return 1;
  }
  std::printf("edition %s: OK\n", Port_32::kEditionA ? "A" : "B");
  return 0;
}
