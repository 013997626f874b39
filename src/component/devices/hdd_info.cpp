// Disk identification: one driver request for the drive's 512-byte IDENTIFY
// DEVICE block, decoded into THDDInfo.

#include <Port_32.h>
#include <korlix/inspect.h>

#include <array>
#include <span>

#include "link/request.h"

namespace Port_32 {

namespace win32 = korlix::win32;

namespace {

constexpr win32::DWORD kIdentifySize = TKorlixInspector::kIdentifySize;

using IdentifyBlock = std::array<std::uint8_t, kIdentifySize>;

Word word_at(const IdentifyBlock& block, unsigned n) {
  return static_cast<Word>(block[2 * n] | block[2 * n + 1] << 8);
}

// The text filling a field from word `first` on, each word as its high byte
// then its low byte: the order in which a drive stores its texts. Every byte
// is kept as it is.
template <std::size_t Capacity>
void decode_text(const IdentifyBlock& block, unsigned first, ShortString<Capacity>& text) {
  static_assert(Capacity % 2 == 0, "a text is whole words");
  char characters[Capacity];
  for (std::size_t i = 0; i < Capacity; i += 2) {
    const std::size_t w = first + i / 2;
    characters[i] = static_cast<char>(block[2 * w + 1]);
    characters[i + 1] = static_cast<char>(block[2 * w]);
  }
  text.assign(std::string_view(characters, Capacity));
}

// The request value goes in the low bits of a little-endian 32-bit word.
IdentifyBlock request_identify(HANDLE driver, LongWord control_code, LongWord value) {
  IdentifyBlock block{};  // what the driver leaves unwritten reads as zeros
  link::send_buffer(driver, control_code, &value, sizeof value, block.data(), kIdentifySize);
  return block;
}

void decode(const IdentifyBlock& block, THDDInfo& info) {
  decode_text(block, 27, info.Model);         // words 27-46
  decode_text(block, 10, info.SerialNumber);  // words 10-19
  decode_text(block, 23, info.Revision);      // words 23-26
  info.NoDoubleWordIO = word_at(block, 48) == 0;
  info.BufferType = word_at(block, 20);
  info.BufferSize = LongWord{word_at(block, 21)} * 512u;
  info.ECCBytes = word_at(block, 22);
  info.MaxMultipleSectors = word_at(block, 47);
  info.Cylinders = word_at(block, 1);
  info.Heads = word_at(block, 3);
  info.SectorsPerTrack = word_at(block, 6);
}

}  // namespace

std::array<std::uint8_t, TKorlixInspector::kIdentifySize> TKorlixInspector::IdentifyBlock(TKorlix& k, LongWord value) {
  if (!k.FActiveHW) return {};
  return request_identify(k.DriverHandle, k.CtlCode(link::function::kIdentify), value);
}

#if KORLIX_EDITION_A
void TKorlix::GetHDDInfo(Byte Index, THDDInfo& Info) {
  if (!FActiveHW) return;
  decode(request_identify(DriverHandle, CtlCode(link::function::kIdentify), Index), Info);
}
#else
void TKorlix::GetHDDInfo(Byte Index, Boolean PlainIndex, THDDInfo& Info) {
  if (!FActiveHW) return;
  constexpr LongWord kNotPlain = 256;  // bit 8 of the request value
  const LongWord value = PlainIndex ? LongWord{Index} : LongWord{Index} + kNotPlain;
  decode(request_identify(DriverHandle, CtlCode(link::function::kIdentify), value), Info);
}
#endif

}  // namespace Port_32
