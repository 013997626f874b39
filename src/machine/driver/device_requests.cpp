// The driver's device requests: a disk's identification and a keyboard scan
// code. It reaches both devices the way a real driver does, through their
// registers on the port bus, and knows nothing of how they are modelled.

#include <korlix/machine/driver/korlixhw.h>

#include <string>

#include <korlix/machine/clock.h>
#include <korlix/machine/journal.h>
#include <korlix/machine/pc.h>
#include <korlix/win32/types.h>
#include <korlix/base/hex.h>

#include "request_block.h"

namespace korlix::machine::korlixhw {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace): error codes


// ATA command block: data, ..., device/head, status/command.
namespace ata {
constexpr std::uint16_t kPrimary = 0x1F0;
constexpr std::uint16_t kSecondary = 0x170;
constexpr std::uint16_t kData = 0;
constexpr std::uint16_t kDeviceHead = 6;
constexpr std::uint16_t kStatusCommand = 7;
constexpr unsigned kPortCount = 8;
constexpr std::uint8_t kSelectMaster = 0xA0;  // bits 5 and 7 set, as older drives want
constexpr std::uint8_t kSelectSlave = 0x10;
constexpr std::uint8_t kIdentifyDevice = 0xEC;
constexpr std::uint8_t kBusy = 0x80;
constexpr std::uint8_t kReady = 0x40;
constexpr std::uint8_t kDataRequest = 0x08;
constexpr std::uint8_t kError = 0x01;
// Polls of the status register before a drive counts as not answering
// (one I/O cycle each: a tenth of a second).
constexpr unsigned kPolls = 100000;
}  // namespace ata

// 8042 keyboard controller.
namespace kbc {
constexpr std::uint16_t kData = 0x60;
constexpr std::uint16_t kStatusCommand = 0x64;
constexpr std::uint8_t kInputFull = 0x02;
constexpr std::uint8_t kWriteKeyboardBuffer = 0xD2;
constexpr unsigned kPolls = 10000;
}  // namespace kbc

const char* position_name(unsigned position) {
  static const char* const kNames[] = {"primary master", "primary slave", "secondary master", "secondary slave"};
  return kNames[position];
}

struct Drive {
  std::uint16_t base;
  std::uint8_t select;
};

Drive drive_at(unsigned position) {
  return Drive{position < 2 ? ata::kPrimary : ata::kSecondary,
               static_cast<std::uint8_t>(ata::kSelectMaster | ((position & 1) != 0 ? ata::kSelectSlave : 0))};
}

std::uint8_t read_status(PortBus& bus, const Drive& drive) {
  return static_cast<std::uint8_t>(bus.read(static_cast<std::uint16_t>(drive.base + ata::kStatusCommand), Width::byte));
}

enum class Selected { drive, no_drive, no_channel };

// A drive answers its selection with a status that is neither a floating
// bus (all ones: no channel there at all) nor an absent device's zero, and
// is ready for a command.
Selected select_drive(PortBus& bus, const Drive& drive) {
  bus.write(static_cast<std::uint16_t>(drive.base + ata::kDeviceHead), Width::byte, drive.select);
  for (unsigned i = 0; i < ata::kPolls; ++i) {
    const std::uint8_t status = read_status(bus, drive);
    if (status == 0xFF) return Selected::no_channel;
    if (status == 0x00) return Selected::no_drive;
    if ((status & ata::kBusy) == 0) return (status & ata::kReady) != 0 ? Selected::drive : Selected::no_drive;
  }
  return Selected::no_drive;
}

// IDENTIFY DEVICE, then the 256 words through the data register. False when
// the drive refuses the command or does not offer the data.
bool read_identify(PortBus& bus, const Drive& drive, std::span<std::uint8_t> out) {
  bus.write(static_cast<std::uint16_t>(drive.base + ata::kStatusCommand), Width::byte, ata::kIdentifyDevice);
  for (unsigned i = 0;; ++i) {
    if (i == ata::kPolls) return false;
    const std::uint8_t status = read_status(bus, drive);
    if ((status & ata::kBusy) != 0) continue;
    if ((status & ata::kError) != 0 || (status & ata::kDataRequest) == 0) return false;
    break;
  }
  for (std::size_t w = 0; w < kIdentifySize / 2; ++w) {
    store_le16(out, 2 * w, static_cast<std::uint16_t>(bus.read(static_cast<std::uint16_t>(drive.base + ata::kData), Width::word)));
  }
  return true;
}

bool wait_input_empty(PortBus& bus) {
  for (unsigned i = 0; i < kbc::kPolls; ++i) {
    if ((bus.read(kbc::kStatusCommand, Width::byte) & kbc::kInputFull) == 0) return true;
  }
  return false;
}

}  // namespace

Completion Driver::identify(Call& call, std::uint32_t function) {
  const std::uint32_t value = load_le32(call.buffer, 0);
  if ((value & ~(kIdentifyCountPresent | 0xFFu)) != 0) {
    return refuse(function, ERROR_INVALID_PARAMETER, "request value " + base::hex(value, 8));
  }
  const unsigned index = value & 0xFFu;
  const bool count_present = (value & kIdentifyCountPresent) != 0;
  PortBus& bus = pc_.bus();
  const std::string what = "index " + std::to_string(index) + (count_present ? " among the drives present" : "");

  unsigned seen = 0;
  bool any_channel = false;
  for (unsigned position = 0; position < kDrivePositions; ++position) {
    if (!count_present && position != index) continue;
    const Drive drive = drive_at(position);
    // A channel the driver may not touch has no drive it can see.
    if (!allows(drive.base, ata::kPortCount)) continue;
    const Selected selected = select_drive(bus, drive);
    any_channel = any_channel || selected != Selected::no_channel;
    if (selected != Selected::drive) continue;
    if (count_present && seen++ != index) continue;
    if (!read_identify(bus, drive, call.buffer.first(kIdentifySize))) {
      return refuse(function, ERROR_GEN_FAILURE, what + ": the drive at " + position_name(position) +
                                                     " refused IDENTIFY DEVICE");
    }
    journal_.record(Source::driver, "identify", what, std::string("the drive at ") + position_name(position));
    return Completion{ERROR_SUCCESS, kIdentifySize};
  }
  // Where the machine has no legacy channel, its drives sit elsewhere (behind
  // AHCI): the positions, and the drives present, are those drives in order.
  if (!any_channel && access_ != nullptr) {
    switch (access_->identify_other_drive(index, call.buffer.first(kIdentifySize))) {
      case Access::OtherDrive::absent: break;
      case Access::OtherDrive::refused:
        return refuse(function, ERROR_GEN_FAILURE, what + ": the drive refused IDENTIFY DEVICE");
      case Access::OtherDrive::identified:
        journal_.record(Source::driver, "identify", what,
                        "drive " + std::to_string(index) + " beyond the legacy channels");
        return Completion{ERROR_SUCCESS, kIdentifySize};
    }
  }
  return refuse(function, ERROR_BAD_UNIT, what + ": no drive");
}

Completion Driver::put_scan_code(Call& call, std::uint32_t function) {
  const std::uint32_t code = load_le32(call.buffer, 0);
  if (code > 0xFFu) return refuse(function, ERROR_INVALID_PARAMETER, "scan code " + base::hex(code, 8) + " wider than a byte");
  // Command D2 writes the next data byte into the controller's output buffer
  // as if the keyboard had sent it.
  if (!allows(kbc::kData, 1) || !allows(kbc::kStatusCommand, 1)) {
    return refuse(function, ERROR_ACCESS_DENIED, "the keyboard controller's ports are not among the ports this driver may touch");
  }
  PortBus& bus = pc_.bus();
  if (!wait_input_empty(bus)) return refuse(function, ERROR_SEM_TIMEOUT, "the keyboard controller stays busy");
  bus.write(kbc::kStatusCommand, Width::byte, kbc::kWriteKeyboardBuffer);
  if (!wait_input_empty(bus)) return refuse(function, ERROR_SEM_TIMEOUT, "the keyboard controller stays busy");
  bus.write(kbc::kData, Width::byte, code);
  journal_.record(Source::driver, "put scan code", base::hex(code, 2), "in the keyboard controller");
  return Completion{ERROR_SUCCESS, 0};
}

}  // namespace korlix::machine::korlixhw
