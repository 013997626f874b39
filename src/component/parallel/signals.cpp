// The printer handshake signals, named, on top of the pins.

#include <Port_32.h>

#include "busy_wait.h"
#include "registers.h"

namespace Port_32 {

namespace {

constexpr Byte kStrobePin = 1;
constexpr Byte kAckPin = 10;
constexpr Byte kBusyPin = 11;
constexpr Byte kPaperEndPin = 12;
constexpr Byte kSelectPin = 13;
constexpr Byte kAutoFeedPin = 14;
constexpr Byte kErrorPin = 15;
constexpr Byte kInitPin = 16;
constexpr Byte kControl = 2;
constexpr Byte kSelectInBit = 0x08;

}  // namespace

void TKorlix::LPTStrobe() {
  if (!FActiveHW || LPTBase == 0) return;
  SetPin(kStrobePin, false);
  parallel::busy_wait(parallel::kStrobePasses);
  SetPin(kStrobePin, true);
}

void TKorlix::LPTInit() {
  SetPin(kInitPin, false);
  parallel::busy_wait(parallel::kInitPasses);
  SetPin(kInitPin, true);
}

void TKorlix::LPTSlctIn() {
  SetPin(kInitPin, false);
  // Pin 17 is inverted: clearing its bit drives it high.
  LPTShadow[kControl] = static_cast<Byte>(LPTShadow[kControl] & ~kSelectInBit);
  if (const auto control = parallel::register_port(LPTBase, kControl)) SetPortB(*control, LPTShadow[kControl]);
}

void TKorlix::LPTAutofd(Boolean Flag) { SetPin(kAutoFeedPin, !Flag); }

Boolean TKorlix::GetLPTAckwl() { return !GetPin(kAckPin); }
Boolean TKorlix::GetLPTBusy() { return GetPin(kBusyPin); }
Boolean TKorlix::GetLPTPaperEnd() { return GetPin(kPaperEndPin); }
Boolean TKorlix::GetLPTSlct() { return !GetPin(kSelectPin); }
Boolean TKorlix::GetLPTError() { return !GetPin(kErrorPin); }

}  // namespace Port_32
