// The driver's device requests: a disk's identification and a keyboard scan
// code. It reaches both devices the way any driver does, through their
// registers, and a register the machine fails to read or write fails the
// request.
#include <korlix/korlixhw/driver.h>

#include "request_block.h"

namespace korlix::korlixhw {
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

struct Drive {
  std::uint16_t base;
  std::uint8_t select;
};

constexpr Drive drive_at(unsigned position) noexcept {
  return Drive{position < 2 ? ata::kPrimary : ata::kSecondary,
               static_cast<std::uint8_t>(ata::kSelectMaster | ((position & 1) != 0 ? ata::kSelectSlave : 0))};
}

enum class Selected : std::uint8_t { drive, no_drive, no_channel };

}  // namespace

Completion Driver::identify(Call& call) {
  const std::uint32_t value = load_le32(call.buffer, 0);
  if ((value & ~(kIdentifyCountPresent | 0xFFu)) != 0) {
    return refuse(call.function, ERROR_INVALID_PARAMETER, Why::identify_value, {value});
  }
  const unsigned index = value & 0xFFu;
  const std::uint32_t count_present = (value & kIdentifyCountPresent) != 0 ? 1u : 0u;
  Status status = kSuccess;
  const auto read = [&](const Drive& drive, std::uint16_t offset, unsigned width) -> std::uint32_t {
    std::uint32_t got = 0;
    if (status == kSuccess) status = in(call.function, static_cast<std::uint16_t>(drive.base + offset), width, got);
    return got;
  };
  const auto write = [&](const Drive& drive, std::uint16_t offset, std::uint8_t byte) {
    if (status == kSuccess) status = out(call.function, static_cast<std::uint16_t>(drive.base + offset), 1, byte);
  };
  // A drive answers its selection with a status that is neither a floating
  // bus (all ones: no channel there at all) nor an absent device's zero, and
  // is ready for a command.
  const auto select = [&](const Drive& drive) {
    write(drive, ata::kDeviceHead, drive.select);
    for (unsigned i = 0; i < ata::kPolls && status == kSuccess; ++i) {
      const auto reg = static_cast<std::uint8_t>(read(drive, ata::kStatusCommand, 1));
      if (status != kSuccess) break;
      if (reg == 0xFF) return Selected::no_channel;
      if (reg == 0x00) return Selected::no_drive;
      if ((reg & ata::kBusy) == 0) return (reg & ata::kReady) != 0 ? Selected::drive : Selected::no_drive;
    }
    return Selected::no_drive;
  };
  // IDENTIFY DEVICE, then the 256 words through the data register. False
  // when the drive refuses the command or does not offer the data.
  const auto read_block = [&](const Drive& drive) {
    write(drive, ata::kStatusCommand, ata::kIdentifyDevice);
    for (unsigned i = 0;; ++i) {
      if (i == ata::kPolls || status != kSuccess) return false;
      const auto reg = static_cast<std::uint8_t>(read(drive, ata::kStatusCommand, 1));
      if (status != kSuccess) return false;
      if ((reg & ata::kBusy) != 0) continue;
      if ((reg & ata::kError) != 0 || (reg & ata::kDataRequest) == 0) return false;
      break;
    }
    for (std::size_t w = 0; w < kIdentifySize / 2 && status == kSuccess; ++w) {
      store_le16(call.buffer, 2 * w, static_cast<std::uint16_t>(read(drive, ata::kData, 2)));
    }
    return status == kSuccess;
  };

  // A channel the caller may not touch has no drive it can see; a caller
  // who may touch neither is refused.
  const auto reachable = [&](std::uint16_t base) { return reach(call.file, base, ata::kPortCount) == Why::none; };
  if (call.file.caller != Caller::administrator && !reachable(ata::kPrimary) && !reachable(ata::kSecondary)) {
    return refuse_port(call.function, Why::users_ports, ata::kPrimary, ata::kPortCount);
  }
  unsigned seen = 0;
  bool any_channel = false;
  for (unsigned position = 0; position < kDrivePositions; ++position) {
    if (count_present == 0 && position != index) continue;
    const Drive drive = drive_at(position);
    if (!reachable(drive.base)) continue;
    const Selected selected = select(drive);
    if (status != kSuccess) return Completion{status, 0};
    any_channel = any_channel || selected != Selected::no_channel;
    if (selected != Selected::drive) continue;
    if (count_present != 0 && seen++ != index) continue;
    if (!read_block(drive)) {
      if (status != kSuccess) return Completion{status, 0};
      return refuse(call.function, ERROR_GEN_FAILURE, Why::identify_refused, {index, count_present, position});
    }
    report(Event{.what = Happening::identified, .function = call.function, .values = {index, count_present, position}});
    return Completion{kSuccess, kIdentifySize};
  }
  // Where the machine has no legacy channel, its drives sit elsewhere (behind
  // AHCI): the positions, and the drives present, are those drives in order.
  // Only an administrator reaches a disk that way: the users' ports say
  // nothing of it.
  if (!any_channel && call.file.caller == Caller::administrator) {
    switch (hardware_.identify_other(index, call.buffer.first(kIdentifySize))) {
      case OtherDrive::absent: break;
      case OtherDrive::refused:
        return refuse(call.function, ERROR_GEN_FAILURE, Why::identify_refused, {index, count_present, kDrivePositions});
      case OtherDrive::identified:
        report(Event{.what = Happening::identified_other, .function = call.function, .values = {index, count_present}});
        return Completion{kSuccess, kIdentifySize};
    }
  }
  return refuse(call.function, ERROR_BAD_UNIT, Why::no_drive, {index, count_present});
}

Completion Driver::put_scan_code(Call& call) {
  const std::uint32_t code = load_le32(call.buffer, 0);
  if (code > 0xFFu) return refuse(call.function, ERROR_INVALID_PARAMETER, Why::scan_code_too_wide, {code});
  // Command D2 writes the next data byte into the controller's output buffer
  // as if the keyboard had sent it.
  if (!allows(kbc::kData, 1) || !allows(kbc::kStatusCommand, 1)) {
    return refuse(call.function, ERROR_ACCESS_DENIED, Why::keyboard_forbidden);
  }
  for (const std::uint16_t port : {kbc::kData, kbc::kStatusCommand}) {
    if (reach(call.file, port, 1) != Why::none) return refuse_port(call.function, Why::users_ports, port, 1);
  }
  Status status = kSuccess;
  const auto input_empty = [&] {
    for (unsigned i = 0; i < kbc::kPolls; ++i) {
      std::uint32_t reg = 0;
      if ((status = in(call.function, kbc::kStatusCommand, 1, reg)) != kSuccess) return false;
      if ((reg & kbc::kInputFull) == 0) return true;
    }
    return false;
  };
  struct Write {
    std::uint16_t port;
    std::uint32_t byte;
  };
  const Write writes[] = {{kbc::kStatusCommand, kbc::kWriteKeyboardBuffer}, {kbc::kData, code}};
  for (const Write& write : writes) {
    if (!input_empty()) {
      if (status != kSuccess) return Completion{status, 0};
      return refuse(call.function, ERROR_SEM_TIMEOUT, Why::keyboard_busy);
    }
    if ((status = out(call.function, write.port, 1, write.byte)) != kSuccess) return Completion{status, 0};
  }
  report(Event{.what = Happening::scan_code, .function = call.function, .values = {code}});
  return Completion{kSuccess, 0};
}

}  // namespace korlix::korlixhw
