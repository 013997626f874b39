// The smallest korlix program: no setup, so it runs on the embedded emulated
// PC (Windows XP, driver file present, service not yet installed), or, with
// KORLIX_PLATFORM=host in its environment, on this Linux machine's own ports.
#include <cstdio>
#include <memory>

#include <Port_32.h>

int main() {
  auto korlix = std::make_unique<Port_32::TKorlix>(nullptr);
  if (!korlix->OpenDriver()) {
    std::puts("The KORLIXHW driver could not be opened.");
    return 1;
  }
  std::printf("Driver link open: ActiveHW=%s, LPTNumber=%u, HardAccess=%s\n", korlix->ActiveHW() ? "True" : "False",
              unsigned{korlix->LPTNumber()}, korlix->HardAccess() ? "True" : "False");
  korlix->CloseDriver();
  std::printf("Driver link closed: ActiveHW=%s\n", korlix->ActiveHW() ? "True" : "False");
  return 0;
}
