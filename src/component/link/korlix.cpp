// TKorlix: construction, the link fields, and opening and closing the link.

#include <Port_32.h>

#include <korlix/platform/win32_calls.h>

#include "driver_paths.h"
#include "request.h"

namespace Port_32 {

namespace win32 = korlix::win32;

namespace {

constexpr std::string_view kDriverName{"KORLIXHW\0\0\0", 11};
constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kDriversDirectory = "\\SYSTEM32\\DRIVERS\\";
constexpr std::uint32_t kWin9xBit = 0x80000000u;
constexpr win32::DWORD kPause = 100;  // ms between the steps of a close
constexpr Word kDefaultLptBase = 0x378;
constexpr std::uint32_t kLptTablePhysical = 0x408;
constexpr std::uint32_t kLptTableLength = 6;

}  // namespace

TKorlix::TKorlix(TComponent* AOwner) : TComponent(AOwner) {
  IsWin9x = (win32::GetVersion() & kWin9xBit) != 0;
  ClearFields();
  std::copy(kDriverName.begin(), kDriverName.end(), DriverName);
  ShortDriverName.assign(link::limited(link::c_text(DriverName), ShortDriverName.capacity()));

  const std::string_view short_name = ShortDriverName.view();
  const std::string device = std::string(link::limited(std::string(kDevicePrefix) + std::string(short_name), 14));
  if (IsWin9x) {
    link::store_c_text(DriverFile, link::limited(device + ".VXD", 18));
    return;
  }
  // The Windows directory goes first in DriverFile, as the platform returns
  // it. The whole image path must fit the field: a directory too long for it
  // leaves both paths empty, and the link stays closed. Where the platform
  // gives no directory at all, there is no image path to install or start,
  // but the device path does not depend on it: OpenDriver still opens a
  // driver that is running.
  const win32::UINT length = win32::GetWindowsDirectoryA(DriverFile, 128);
  const std::string_view name = link::c_text(DriverName);
  const std::size_t tail = kDriversDirectory.size() + name.size() + 4;  // ".SYS"
  if (length == 0) {
    link::store_c_text(DriverFile, "");
    link::store_c_text(DevicePath, device);
    return;
  }
  if (length >= 128 || length + tail > sizeof DriverFile - 1) {
    link::store_c_text(DriverFile, "");
    return;
  }
  std::string image(link::c_text(DriverFile));
  image += kDriversDirectory;
  image += name;
  image += ".SYS";
  link::store_c_text(DriverFile, image);
  link::store_c_text(DevicePath, device);
}

TKorlix::~TKorlix() {
  CloseDriver();
  win32::Sleep(kPause);
  ClearFields();
  win32::Sleep(kPause);
  win32::Sleep(kPause);
}

void TKorlix::ClearFields() {
  DriverHandle = win32::invalid_handle_value();
  AlreadyInstalled = true;
  AlreadyRunning = true;
  std::fill(RequestBlock.begin(), RequestBlock.begin() + 6, 0u);
  FHardAccess = true;
  FActiveHW = false;
}

LongWord TKorlix::CtlCode(LongWord FunctionNumber) const {
  return korlix::korlixhw::control_code(IsWin9x ? korlix::win32::Flavour::win9x : korlix::win32::Flavour::nt,
                                        FunctionNumber);
}

Boolean TKorlix::OpenDriver() {
  if (FActiveHW) return true;
  ClearFields();
  LPTBase = kDefaultLptBase;
  FLPTNumber = 1;
  InstallStartLoadDriver();
  if (DriverHandle == win32::invalid_handle_value()) return false;
  FActiveHW = true;

  RequestBlock[link::word::kMapPhysical] = kLptTablePhysical;
  RequestBlock[link::word::kMapLength] = kLptTableLength;
  // The previous close left the released address here; a driver that
  // succeeds without writing the word must not hand it back as a new table.
  RequestBlock[link::word::kMapAddress] = 0;
  const bool mapped = link::send_block(DriverHandle, CtlCode(link::function::kMap), RequestBlock);
  LPTTable = mapped ? link::table_from_word(RequestBlock[link::word::kMapAddress]) : nullptr;

  if (LPTTable != nullptr) {
    const TLPTAddresses& table = *LPTTable;
    LPTCount = static_cast<Byte>((table[1] != 0) + (table[2] != 0) + (table[3] != 0));
    LPTBase = table[1];
  } else {
    LPTCount = 1;
    LPTBase = kDefaultLptBase;
  }
  FLPTNumber = 1;
  return true;
}

void TKorlix::CloseDriver() {
  if (!FActiveHW) return;
  win32::Sleep(kPause);
  SetHardAccess(true);
  win32::Sleep(kPause);
  RequestBlock[link::word::kMapAddress] = link::word_from_table(LPTTable);
  RequestBlock[link::word::kMapLength] = kLptTableLength;
  win32::Sleep(kPause);
  link::send_block(DriverHandle, CtlCode(link::function::kUnmap), RequestBlock);
  win32::Sleep(kPause);
  CloseStopUnloadDriver();
  const win32::DWORD closed_with = win32::GetLastError();
  win32::Sleep(kPause);
  FActiveHW = false;
  win32::SetLastError(closed_with);
}

void TKorlix::SetHardAccess(Boolean Value) { FHardAccess = Value; }

}  // namespace Port_32
