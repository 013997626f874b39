// A program that uses edition A's API: it compiles only against edition A.
#include <Port_32.h>

void press_a(Port_32::TKorlix& korlix) {
  korlix.PutScanCode(0x1E);
  Port_32::THDDInfo info;
  korlix.GetHDDInfo(0, info);
}
