// Reading and driving the parallel port's pins by electrical level, through
// the byte port operations.

#include <Port_32.h>

#include "registers.h"

namespace Port_32 {

namespace {

constexpr Byte kFirstPin = 1;
constexpr Byte kLastPin = 17;
constexpr Byte kRegisters = 3;  // data, status, control: the shadow's bytes

}  // namespace

// The pin operations work on an open link with a port to work on: a pin
// whose register the port does not have (see register_port) reads False and
// is written nowhere.
Boolean TKorlix::GetPin(Byte Pin) {
  if (!FActiveHW || Pin < kFirstPin || Pin > kLastPin) return false;
  const Byte reg = PinsPort[Pin];
  // The tables are the application's to change; an entry naming no register
  // of the port is treated as a pin that does not exist.
  if (reg >= kRegisters) return false;
  const auto port = parallel::register_port(LPTBase, reg);
  if (!port) return false;
  const Byte value = GetPortB(*port);
  const bool bit = (value & MaskPins[Pin]) != 0;
  return Negative[Pin] != 0 ? !bit : bit;
}

void TKorlix::SetPin(Byte Pin, Boolean Level) {
  if (!FActiveHW || Pin < kFirstPin || Pin > kLastPin) return;
  const Byte reg = PinsPort[Pin];
  if (reg >= kRegisters) return;
  const auto port = parallel::register_port(LPTBase, reg);
  if (!port) return;
  Byte value = LPTShadow[reg];
  // The register bit is the level, inverted where the port inverts the pin.
  const bool inverted = Negative[Pin] != 0;
  if (Level == inverted) {
    value = static_cast<Byte>(value & ~MaskPins[Pin]);
  } else {
    value = static_cast<Byte>(value | MaskPins[Pin]);
  }
  SetPortB(*port, value);
  LPTShadow[reg] = value;
}

}  // namespace Port_32
