// Read access to a TKorlix object's private fields, for tests and diagnostic
// tools (`korlix info`), and the raw answers behind what the component
// decodes. Nothing here changes the object. Applications have no need of it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <Port_32.h>

namespace Port_32 {

struct TKorlixInspector {
  static std::string_view text(const char* field, std::size_t size) {
    return {field, static_cast<std::size_t>(std::find(field, field + size, '\0') - field)};
  }
  static std::string_view DriverName(const TKorlix& k) { return text(k.DriverName, sizeof k.DriverName); }
  static const char (&DriverNameField(const TKorlix& k))[11] { return k.DriverName; }
  static const ShortString<10>& ShortDriverName(const TKorlix& k) { return k.ShortDriverName; }
  static std::string_view DriverFile(const TKorlix& k) { return text(k.DriverFile, sizeof k.DriverFile); }
  static const char (&DriverFileField(const TKorlix& k))[129] { return k.DriverFile; }
  static std::string_view DevicePath(const TKorlix& k) { return text(k.DevicePath, sizeof k.DevicePath); }
  static HANDLE DriverHandle(const TKorlix& k) { return k.DriverHandle; }
  static Boolean IsWin9x(const TKorlix& k) { return k.IsWin9x; }
  static Boolean AlreadyInstalled(const TKorlix& k) { return k.AlreadyInstalled; }
  static Boolean AlreadyRunning(const TKorlix& k) { return k.AlreadyRunning; }
  static SC_HANDLE SCManager(const TKorlix& k) { return k.SCManager; }
  static LongWord RequestWord(const TKorlix& k, unsigned index) { return k.RequestBlock.at(index); }
  static PLPTAddresses LPTTable(const TKorlix& k) { return k.LPTTable; }
  static Word LPTBase(const TKorlix& k) { return k.LPTBase; }
  static std::array<Byte, 3> LPTShadow(const TKorlix& k) { return {k.LPTShadow[0], k.LPTShadow[1], k.LPTShadow[2]}; }
  static Byte LPTCount(const TKorlix& k) { return k.LPTCount; }
  static LongWord CtlCode(const TKorlix& k, LongWord function) { return k.CtlCode(function); }

  // The drive's IDENTIFY DEVICE block as the driver returns it for the
  // request value GetHDDInfo would send (the index, plus 256 for the
  // counted form), asked for on the object's own link: what GetHDDInfo
  // decodes, byte for byte. All zeros on a closed link or a failed request.
  static constexpr std::size_t kIdentifySize = 512;
  static std::array<std::uint8_t, kIdentifySize> IdentifyBlock(TKorlix& k, LongWord value);
};

}  // namespace Port_32
