// One port, 8, 16 or 32 bits wide: a driver request in the request block, or
// the processor's own IN and OUT.

#include <Port_32.h>

#include <optional>

#include <korlix/platform/port_instructions.h>

#include "link/request.h"
#include "shadow.h"

namespace Port_32 {

namespace port = korlix::platform::port;

namespace {

// What a read returns while the link is closed, or when its request failed:
// 255 of every width.
constexpr Byte kNoByte = 0xFF;
constexpr Word kNoWord = 0x00FF;
constexpr LongWord kNoLong = 0x000000FF;

// A read through the driver: the port in word 7, the value back in word 8.
// A failed request wrote nothing: word 8 would still hold an earlier value,
// which must not pass for one read now.
std::optional<LongWord> driver_read(HANDLE driver, LongWord control_code, link::Block& block, Word port) {
  block[link::word::kPort] = port;
  if (!link::send_block(driver, control_code, block)) return std::nullopt;
  return block[link::word::kValue];
}

// A write through the driver: the port in word 7, the value in word 8.
void driver_write(HANDLE driver, LongWord control_code, link::Block& block, Word port, LongWord value) {
  block[link::word::kPort] = port;
  block[link::word::kValue] = value;
  link::send_block(driver, control_code, block);
}

}  // namespace

Byte TKorlix::GetPortB(Word Port) {
  if (!FActiveHW) return kNoByte;
  Byte value;
  if (FHardAccess) {
    const auto read = driver_read(DriverHandle, CtlCode(link::function::kReadPortB), RequestBlock, Port);
    if (!read) return kNoByte;
    value = static_cast<Byte>(*read & 0xFFu);
  } else {
    value = port::in8(Port);
  }
  ports::apply_shadow(LPTBase, LPTShadow, Port, value);
  return value;
}

Word TKorlix::GetPortW(Word Port) {
  if (!FActiveHW) return kNoWord;
  if (!FHardAccess) return port::in16(Port);
  const auto read = driver_read(DriverHandle, CtlCode(link::function::kReadPortW), RequestBlock, Port);
  return read ? static_cast<Word>(*read & 0xFFFFu) : kNoWord;
}

LongWord TKorlix::GetPortL(Word Port) {
  if (!FActiveHW) return kNoLong;
  if (!FHardAccess) return port::in32(Port);
  return driver_read(DriverHandle, CtlCode(link::function::kReadPortL), RequestBlock, Port).value_or(kNoLong);
}

void TKorlix::SetPortB(Word Port, Byte Value) {
  if (!FActiveHW) return;
  ports::apply_shadow(LPTBase, LPTShadow, Port, Value);
  if (!FHardAccess) return port::out8(Port, Value);
  driver_write(DriverHandle, CtlCode(link::function::kWritePortB), RequestBlock, Port, Value);
}

void TKorlix::SetPortW(Word Port, Word Value) {
  if (!FActiveHW) return;
  if (!FHardAccess) return port::out16(Port, Value);
  driver_write(DriverHandle, CtlCode(link::function::kWritePortW), RequestBlock, Port, Value);
}

void TKorlix::SetPortL(Word Port, LongWord Value) {
  if (!FActiveHW) return;
  if (!FHardAccess) return port::out32(Port, Value);
  driver_write(DriverHandle, CtlCode(link::function::kWritePortL), RequestBlock, Port, Value);
}

}  // namespace Port_32
