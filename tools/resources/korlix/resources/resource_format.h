// The numbers and names a component package's resources are made of, shared
// by the generator that writes them and the readers of the design host.
// docs/package-format.md describes the two formats of our own (PACKAGEINFO
// and PACKAGEOPTIONS) byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korlix::resources {

// Windows resource types.
inline constexpr std::uint16_t kRtIcon = 3;
inline constexpr std::uint16_t kRtBitmap = 2;
inline constexpr std::uint16_t kRtRcData = 10;
inline constexpr std::uint16_t kRtGroupIcon = 14;
inline constexpr std::uint16_t kRtVersion = 16;

// Russian (LANG_RUSSIAN 0x19, SUBLANG_DEFAULT 1) and its ANSI code page.
inline constexpr std::uint16_t kPackageLanguage = 0x0419;
inline constexpr std::uint16_t kPackageCodePage = 1251;
inline constexpr std::string_view kPackageStringTableKey = "041904E3";

// The resources every package carries, and those only some do.
inline constexpr std::string_view kPaletteBitmapName = "TKORLIX";
inline constexpr std::uint16_t kVersionInfoId = 1;
inline constexpr std::string_view kPackageInfoName = "PACKAGEINFO";
inline constexpr std::string_view kPackageOptionsName = "PACKAGEOPTIONS";
inline constexpr std::string_view kDescriptionName = "DESCRIPTION";
inline constexpr std::string_view kMainIconName = "MAINICON";

// Where a Linux package library keeps its resources: the bytes of a .res file
// in an ELF section of this name.
inline constexpr std::string_view kResourceSectionName = ".korlix_resources";

// VS_FIXEDFILEINFO values.
inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr std::uint32_t kFixedFileInfoStrucVersion = 0x00010000;
inline constexpr std::uint32_t kFileFlagsMask = 0x3F;  // VS_FFI_FILEFLAGSMASK
inline constexpr std::uint32_t kFileOsWindows32 = 4;   // VOS__WINDOWS32
inline constexpr std::uint32_t kFileTypeApp = 1;       // VFT_APP

// PACKAGEINFO, format 1.
inline constexpr std::string_view kPackageInfoSignature = "KXPI";
inline constexpr std::uint16_t kPackageInfoFormat = 1;
inline constexpr std::size_t kPackageInfoHeaderSize = 16;
enum : std::uint16_t {
  kPackageDesignTime = 1u << 0,
  kPackageRunTime = 1u << 1,
  kPackageNeverBuild = 1u << 2,  // never rebuilt implicitly
  kPackageKnownFlags = kPackageDesignTime | kPackageRunTime | kPackageNeverBuild,
};
enum : std::uint8_t {
  kPackageUnitWeak = 1u << 0,
  kPackageUnitKnownFlags = kPackageUnitWeak,
};
// Which compiler built the package.
enum class PackageProducer : std::uint8_t { cpp_builder = 1, delphi = 2 };

// PACKAGEOPTIONS: bounds of a line's parts.
inline constexpr std::size_t kPackageOptionKeyMax = 63;
inline constexpr std::size_t kPackageOptionValueMax = 255;

}  // namespace korlix::resources
