// Choosing the parallel port the pin and signal operations act on.

#include <Port_32.h>

namespace Port_32 {

void TKorlix::SetLPTNumber(Byte Value) {
  if (!FActiveHW || Value == 0 || Value > LPTCount) return;
  // Without a table OpenDriver assumed one port at 0x378; port 1 is that port.
  if (LPTTable != nullptr) LPTBase = (*LPTTable)[Value];
  LPTShadow[0] = LPTShadow[1] = LPTShadow[2] = 0;
  FLPTNumber = Value;
}

}  // namespace Port_32
