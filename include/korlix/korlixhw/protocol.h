// The request protocol of the KORLIXHW driver: control codes, function
// numbers, the 48-byte request block and the payloads of the other requests.
// The component, the driver's core and every tool that decodes a request
// read it from here. Freestanding, as the driver is.
#pragma once

#include <cstdint>
#include <optional>

#include <korlix/win32/types.h>

namespace korlix::korlixhw {

using win32::Flavour;

// Where a Windows NT program opens the running driver.
inline constexpr char kDevicePath[] = "\\\\.\\KORLIXHW";

// Size of the fixed request block: twelve little-endian 32-bit words.
inline constexpr std::uint32_t kRequestBlockSize = 48;

namespace word {
inline constexpr unsigned kMapPhysical = 2;  // map, in: physical address
inline constexpr unsigned kMapLength = 5;    // map and unmap, in: length in bytes
inline constexpr unsigned kMapAddress = 6;   // map, out / unmap, in: address in the process
inline constexpr unsigned kPort = 7;         // port requests, in: port address
inline constexpr unsigned kValue = 8;        // port requests: value written or read
}  // namespace word

namespace function {
inline constexpr std::uint32_t kPortControl = 10;
inline constexpr std::uint32_t kReadPortB = 11;
inline constexpr std::uint32_t kWritePortB = 12;
inline constexpr std::uint32_t kReadPortW = 13;
inline constexpr std::uint32_t kWritePortW = 14;
inline constexpr std::uint32_t kReadPortL = 15;
inline constexpr std::uint32_t kWritePortL = 16;
inline constexpr std::uint32_t kReadFifoB = 18;
inline constexpr std::uint32_t kWriteFifoB = 19;
inline constexpr std::uint32_t kReadFifoW = 20;
inline constexpr std::uint32_t kWriteFifoW = 21;
inline constexpr std::uint32_t kMap = 26;
inline constexpr std::uint32_t kUnmap = 27;
inline constexpr std::uint32_t kPutScanCode = 29;
inline constexpr std::uint32_t kIdentify = 30;
inline constexpr std::uint32_t kListParallelPorts = 32;
inline constexpr std::uint32_t kCount = 33;  // function numbers are below this
}  // namespace function

// Transfer buffer of the FIFO functions: 16-bit port, 16-bit element count,
// then the elements.
inline constexpr std::uint32_t kFifoHeaderSize = 4;

// Port command lists (function 10): elements of 4 bytes, little-endian.
//   byte 0   command code in the low four bits; on return the same code with
//            the status flags below in the high four bits
//   byte 1   value: written, or read back, or the mask of a wait
//   bytes 2-3  port; for a delay, the microseconds
inline constexpr std::uint32_t kCommandSize = 4;
inline constexpr std::uint32_t kMaxCommands = 65535;

namespace command {
inline constexpr std::uint8_t kNop = 0;
inline constexpr std::uint8_t kRead = 1;       // value := IN port
inline constexpr std::uint8_t kWrite = 2;      // OUT port, value
inline constexpr std::uint8_t kSetBits = 3;    // port := IN port OR value; value := the byte written
inline constexpr std::uint8_t kClearBits = 4;  // port := IN port AND NOT value; value := the byte written
inline constexpr std::uint8_t kWaitSet = 5;    // until IN port AND value is not 0; value := the last byte read
inline constexpr std::uint8_t kWaitClear = 6;  // until IN port AND value is 0; value := the last byte read
inline constexpr std::uint8_t kDelay = 7;      // hold for `port` microseconds
inline constexpr std::uint8_t kCodeMask = 0x0F;
inline constexpr std::uint8_t kDone = 0x80;     // carried out
// With kDone: a wait gave up. Alone: the list's time ran out before this
// element (see kListLimitUs). Either way the rest of the list is skipped.
inline constexpr std::uint8_t kTimeout = 0x40;
inline constexpr std::uint8_t kSkipped = 0x20;  // not carried out: an earlier element failed
inline constexpr std::uint8_t kInvalid = 0x10;  // unknown command; the rest of the list is skipped
// How long a wait polls before it gives up, and the time one poll takes.
inline constexpr std::uint64_t kWaitLimitUs = 10000;
inline constexpr std::uint64_t kPollUs = 1;
// What one list may spend in its waits and delays together, so that no
// caller holds the machine (a real driver: the processor) for long: a delay
// that does not fit in what is left, or a wait once it is spent, is not
// carried out and comes back with kTimeout alone; the rest is skipped.
inline constexpr std::uint64_t kListLimitUs = 100000;
}  // namespace command

// The fields of one element, read where it lies in its list.
constexpr std::uint8_t command_code(const std::uint8_t* element) noexcept {
  return element[0] & command::kCodeMask;
}
constexpr std::uint16_t command_port(const std::uint8_t* element) noexcept {
  return static_cast<std::uint16_t>(element[2] | (element[3] << 8));
}
// The element marked with status flags (command::kDone, ...) beside its code.
constexpr void mark_command(std::uint8_t* element, std::uint8_t flags) noexcept {
  element[0] = static_cast<std::uint8_t>(command_code(element) | flags);
}

// Disk identification (function 30): a 32-bit request value in, the drive's
// 512-byte IDENTIFY DEVICE block out.
//   bits 0-7  the drive index
//   bit 8     clear: the index is the drive's position: 0 primary master,
//             1 primary slave, 2 secondary master, 3 secondary slave;
//             set: the index counts only the drives present, in that order
//             (0 is the first drive the machine has, wherever it sits)
//   bits 9-31 zero
inline constexpr std::uint32_t kIdentifyRequestSize = 4;
inline constexpr std::uint32_t kIdentifySize = 512;
inline constexpr std::uint32_t kIdentifyCountPresent = 0x100;
inline constexpr unsigned kDrivePositions = 4;

// Scan code injection (function 29): the code zero-extended to 32 bits in,
// nothing out.
inline constexpr std::uint32_t kScanCodeRequestSize = 4;

// The parallel ports the driver found (function 32): nothing in; out, one
// record of kPortRecordSize bytes for each port, kMaxPortRecords at most
// (the output buffer holds them all), little-endian:
//   bytes 0-1   base (data, status, control registers from there)
//   bytes 2-3   extended base, its ECR at +2 (0: none)
//   byte 4      where it was found (found_in)
//   byte 5      its LPT number in the table the map shows (1-3; 0: none)
//   byte 6      on a PCI bus: the bus; byte 7 the device << 3 | function
//   bytes 8-9   the PCI vendor ID; bytes 10-11 the device ID
//   byte 12     the host kernel's parport number (0xFF: none)
//   byte 13     flags: bit 0 another driver of the host kernel holds it
//   bytes 14-15 zero
// The information word says how many bytes of records came back.
inline constexpr std::uint32_t kPortRecordSize = 16;
inline constexpr std::uint32_t kMaxPortRecords = 8;
inline constexpr std::uint8_t kNoParport = 0xFF;
inline constexpr std::uint8_t kPortHeldElsewhere = 0x01;
namespace found_in {
inline constexpr std::uint8_t kFirmwareTable = 1;        // the BIOS's LPT table
inline constexpr std::uint8_t kPciBus = 2;               // a PCI or PCIe card's configuration space
inline constexpr std::uint8_t kFirmwareDescription = 3;  // what the firmware describes (PnP, ACPI)
inline constexpr std::uint8_t kHostKernel = 4;           // the host kernel's parallel ports (parport)
}  // namespace found_in

// The control code's fields, and what Windows 9x sends a VxD of its own
// accord. Inline, with the two functions below: they run on every request.
namespace code {
inline constexpr std::uint32_t kDeviceType = 0x8000;   // vendor range: bit 31 of the code
inline constexpr std::uint32_t kFunctionBase = 0x800;  // vendor functions start here
inline constexpr std::uint32_t kMethodBuffered = 0;
inline constexpr std::uint32_t kFileAnyAccess = 0;
inline constexpr std::uint32_t kDiocOpen = 0;  // 9x: a handle opens and closes
inline constexpr std::uint32_t kDiocCloseHandle = 0xFFFFFFFFu;
}  // namespace code

// "read port b", "map", ...; "function" for a number without a name.
constexpr const char* function_name(std::uint32_t number) noexcept {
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
    case function::kListParallelPorts: return "list parallel ports";
    default: return "function";
  }
}

// NT family: a vendor device type (bit 31), function 0x800 + number,
// METHOD_BUFFERED, FILE_ANY_ACCESS. Windows 9x: the number itself.
constexpr std::uint32_t control_code(Flavour flavour, std::uint32_t number) noexcept {
  if (flavour == Flavour::win9x) return number;
  return (code::kDeviceType << 16) | (code::kFileAnyAccess << 14) | ((code::kFunctionBase + number) << 2) |
         code::kMethodBuffered;
}

// The function number a control code asks for, or nothing for a code that is
// not one of this driver's.
constexpr std::optional<std::uint32_t> decode_control_code(Flavour flavour, std::uint32_t control) noexcept {
  if (flavour == Flavour::win9x) {
    if (control == code::kDiocOpen || control == code::kDiocCloseHandle || control >= code::kFunctionBase) {
      return std::nullopt;
    }
    return control;
  }
  const std::uint32_t device_type = control >> 16;
  const std::uint32_t access = (control >> 14) & 0x3u;
  const std::uint32_t fn = (control >> 2) & 0xFFFu;
  const std::uint32_t method = control & 0x3u;
  if (device_type != code::kDeviceType || access != code::kFileAnyAccess || method != code::kMethodBuffered ||
      fn < code::kFunctionBase) {
    return std::nullopt;
  }
  return fn - code::kFunctionBase;
}

}  // namespace korlix::korlixhw
