/*
 * Names the driver's functions and converts between function numbers and the control codes that
 * each flavour sends. The win9x flavour uses the number itself as the code. The other packs it
 * into the standard Windows device control layout: device type in the top 16 bits, access in bits
 * 14–15, function in bits 2–13 and method in bits 0–1.
 */
#include <korlix/machine/driver/protocol.h>

namespace korlix::machine::korlixhw {
namespace {

constexpr std::uint32_t kDeviceType = 0x8000;  // vendor range: bit 31 of the code
constexpr std::uint32_t kFunctionBase = 0x800;  // vendor functions start here
constexpr std::uint32_t kMethodBuffered = 0;
constexpr std::uint32_t kFileAnyAccess = 0;
// Windows 9x sends these to a VxD itself when a handle opens and closes.
constexpr std::uint32_t kDiocOpen = 0;
constexpr std::uint32_t kDiocCloseHandle = 0xFFFFFFFFu;

}  // namespace

std::string_view function_name(std::uint32_t number) noexcept {
  switch (number) {
    case function::kPortControl: return "port control";
    case function::kReadPortB: return "read port b";
    case function::kWritePortB: return "write port b";
    case function::kReadPortW: return "read port w";
    case function::kWritePortW: return "write port w";
    case function::kReadPortL: return "read port l";
    case function::kWritePortL: return "write port l";
    case function::kReadFifoB: return "read fifo b";
    case function::kWriteFifoB: return "write fifo b";
    case function::kReadFifoW: return "read fifo w";
    case function::kWriteFifoW: return "write fifo w";
    case function::kMap: return "map";
    case function::kUnmap: return "unmap";
    case function::kPutScanCode: return "put scan code";
    case function::kIdentify: return "identify";
    // Any unlisted number gets the generic name.
    default: return "function";
  }
}

std::uint32_t control_code(Flavour flavour, std::uint32_t number) noexcept {
  if (flavour == Flavour::win9x) return number;
  // Example: number 3 gives function 0x803, which shifts to 0x200C, so the code is 0x8000200C.
  return (kDeviceType << 16) | (kFileAnyAccess << 14) | ((kFunctionBase + number) << 2) | kMethodBuffered;
}

std::optional<std::uint32_t> decode_control_code(Flavour flavour, std::uint32_t code) noexcept {
  if (flavour == Flavour::win9x) {
    // The open and close notices, and codes from the vendor base up, are not requests.
    if (code == kDiocOpen || code == kDiocCloseHandle || code >= kFunctionBase) return std::nullopt;
    return code;
  }
  const std::uint32_t device_type = code >> 16;
  const std::uint32_t access = (code >> 14) & 0x3u;
  const std::uint32_t fn = (code >> 2) & 0xFFFu;
  const std::uint32_t method = code & 0x3u;
  // A code with any other device type, access or method, or with a function below the vendor base,
  // is not this driver's. Decoding 0x8000200C gives back 3.
  if (device_type != kDeviceType || access != kFileAnyAccess || method != kMethodBuffered || fn < kFunctionBase) {
    return std::nullopt;
  }
  return fn - kFunctionBase;
}

}  // namespace korlix::machine::korlixhw
