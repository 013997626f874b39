// One port, 8, 16 or 32 bits wide: a driver request in the request block, or
// the processor's own IN and OUT.

#include <Port_32.h>

#include <korlix/platform/port_instructions.h>

#include "../link/request.h"
#include "shadow.h"

namespace Port_32 {

namespace port = korlix::platform::port;

namespace {

// What a read returns while the link is closed, or when its request failed:
// 255 of every width.
constexpr Byte kNoByte = 0xFF;
constexpr Word kNoWord = 0x00FF;
constexpr LongWord kNoLong = 0x000000FF;

}  // namespace

Byte TKorlix::GetPortB(Word Port) {
  if (!FActiveHW) return kNoByte;
  Byte value;
  if (FHardAccess) {
    RequestBlock[link::word::kPort] = Port;
    // A failed request wrote nothing: word 8 would still hold an earlier
    // value, which must not pass for one read now.
    if (link::send_block(DriverHandle, CtlCode(link::function::kReadPortB), RequestBlock) == 0) return kNoByte;
    value = static_cast<Byte>(RequestBlock[link::word::kValue] & 0xFFu);
  } else {
    value = port::in8(Port);
  }
  ports::apply_shadow(LPTBase, LPTShadow, Port, value);
  return value;
}

Word TKorlix::GetPortW(Word Port) {
  if (!FActiveHW) return kNoWord;
  if (!FHardAccess) return port::in16(Port);
  RequestBlock[link::word::kPort] = Port;
  if (link::send_block(DriverHandle, CtlCode(link::function::kReadPortW), RequestBlock) == 0) return kNoWord;
  return static_cast<Word>(RequestBlock[link::word::kValue] & 0xFFFFu);
}

LongWord TKorlix::GetPortL(Word Port) {
  if (!FActiveHW) return kNoLong;
  if (!FHardAccess) return port::in32(Port);
  RequestBlock[link::word::kPort] = Port;
  if (link::send_block(DriverHandle, CtlCode(link::function::kReadPortL), RequestBlock) == 0) return kNoLong;
  return RequestBlock[link::word::kValue];
}

void TKorlix::SetPortB(Word Port, Byte Value) {
  if (!FActiveHW) return;
  ports::apply_shadow(LPTBase, LPTShadow, Port, Value);
  if (!FHardAccess) {
    port::out8(Port, Value);
    return;
  }
  RequestBlock[link::word::kPort] = Port;
  RequestBlock[link::word::kValue] = Value;
  link::send_block(DriverHandle, CtlCode(link::function::kWritePortB), RequestBlock);
}

void TKorlix::SetPortW(Word Port, Word Value) {
  if (!FActiveHW) return;
  if (!FHardAccess) {
    port::out16(Port, Value);
    return;
  }
  RequestBlock[link::word::kPort] = Port;
  RequestBlock[link::word::kValue] = Value;
  link::send_block(DriverHandle, CtlCode(link::function::kWritePortW), RequestBlock);
}

void TKorlix::SetPortL(Word Port, LongWord Value) {
  if (!FActiveHW) return;
  if (!FHardAccess) {
    port::out32(Port, Value);
    return;
  }
  RequestBlock[link::word::kPort] = Port;
  RequestBlock[link::word::kValue] = Value;
  link::send_block(DriverHandle, CtlCode(link::function::kWritePortL), RequestBlock);
}

}  // namespace Port_32
