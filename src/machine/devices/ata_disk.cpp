/*
 * Emulates an ATA channel with up to two drives, and builds each drive's IDENTIFY block from its
 * model. Writes to the task file reach write_register, which latches the values into every present
 * drive and runs a command byte through a 256-entry handler table. A handler sets the selected
 * drive's status and, for IDENTIFY, fills its buffer. read_data then drains that buffer word by
 * word until the status returns to idle. The control port's soft-reset bit holds the drives busy
 * and makes task-file writes ignored until it is released. Journal text is built only when
 * noting() is true.
 */
#include <korlix/machine/devices/ata_disk.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include <korlix/base/byte_lanes.h>
#include <korlix/base/hex.h>
#include <korlix/base/little_endian.h>
#include <korlix/machine/journal.h>

namespace korlix::machine {

namespace ata = ata_disk;

namespace {

using Words = std::span<std::uint16_t, ata::kIdentifyWords>;

// Two-word fields hold the low word first.
void store_dword(Words words, std::size_t first, std::uint32_t value) {
  words[first] = static_cast<std::uint16_t>(value & 0xFFFFu);
  words[first + 1] = static_cast<std::uint16_t>(value >> 16);
}

// ATA texts put the first character of each pair in the high byte, and fill
// the field with blanks. A text longer than the field is cut.
void store_text(Words words, std::size_t first, std::size_t chars, std::string_view text) {
  // Characters past the text read as blanks. Only chars/2 words are written, so an odd count drops
  // the last character. For example, "AB" in a four-character field gives the words 0x4142 and
  // 0x2020.
  const auto char_at = [&](std::size_t i) -> std::uint16_t {
    return i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint16_t{' '};
  };
  for (std::size_t i = 0; i < chars / 2; ++i) {
    words[first + i] = static_cast<std::uint16_t>(char_at(2 * i) << 8 | char_at(2 * i + 1));
  }
}

std::uint32_t clamp32(std::uint64_t value, std::uint32_t limit) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, limit));
}

// The product is taken in 64 bits so large geometries cannot overflow before clamping; 65535 * 16
// * 255 would not fit in 32 bits.
std::uint64_t sectors_of(std::uint64_t cylinders, std::uint64_t heads, std::uint64_t sectors) {
  return cylinders * heads * sectors;
}

// Words 54-58: the translation in use and the sectors it reaches.
void store_translation(Words words, std::uint16_t cylinders, std::uint16_t heads, std::uint16_t sectors) {
  words[ata::kWordCurrentCylinders] = cylinders;
  words[ata::kWordCurrentHeads] = heads;
  words[ata::kWordCurrentSectors] = sectors;
  // For 1024/16/63 this stores 1,032,192 as the low word followed by the high word. The clamp only
  // matters for a product above 32 bits.
  store_dword(words, ata::kWordCurrentCapacity,
              clamp32(sectors_of(cylinders, heads, sectors), std::numeric_limits<std::uint32_t>::max()));
}

std::string position_name(int position) { return position == ata::kSlave ? "slave" : "master"; }

std::string_view register_name(std::uint16_t offset) {
  static constexpr std::array<std::string_view, ata::kPortCount> kNames = {
      "data", "features", "sector count", "LBA low", "LBA mid", "LBA high", "device/head", "command"};
  // Offsets past the table, which no register reaches, are named "undecoded".
  return offset < kNames.size() ? kNames[offset] : "undecoded";
}

}  // namespace

IdentifyBlock build_identify(const AtaDiskModel& model) {
  IdentifyBlock block{};
  const Words words(block);
  words[ata::kWordGeneralConfig] = ata::kConfigFixedDisk;
  words[ata::kWordCylinders] = model.cylinders;
  words[ata::kWordHeads] = model.heads;
  // Obsolete since ATA-2, but older software still reads them; a track of
  // more than 127 sectors no longer fits and saturates.
  words[ata::kWordBytesPerTrack] = static_cast<std::uint16_t>(
      std::min<std::uint32_t>(std::uint32_t{ata::kBytesPerSector} * model.sectors_per_track, 0xFFFFu));
  words[ata::kWordBytesPerSector] = ata::kBytesPerSector;
  words[ata::kWordSectorsPerTrack] = model.sectors_per_track;
  store_text(words, ata::kWordSerial, ata::kSerialChars, model.serial);
  words[ata::kWordBufferType] = model.buffer_type;
  words[ata::kWordBufferSectors] = model.buffer_sectors;
  words[ata::kWordEccBytes] = model.ecc_bytes;
  store_text(words, ata::kWordFirmware, ata::kFirmwareChars, model.firmware);
  store_text(words, ata::kWordModel, ata::kModelChars, model.model);
  words[ata::kWordMaxMultiple] = model.max_multiple;
  words[ata::kWordDoubleWordIo] = model.double_word_io ? ata::kDoubleWordIoSupported : 0;
  words[ata::kWordCapabilities] = ata::kCapabilityLba;
  words[ata::kWordValidity] = ata::kValidCurrentGeometry;
  // Before any INITIALIZE DEVICE PARAMETERS the translation in use is the physical geometry.
  // identify_device overwrites these words per drive.
  store_translation(words, model.cylinders, model.heads, model.sectors_per_track);
  // A geometry past what 28 bits address reports the most they reach.
  store_dword(words, ata::kWordLbaSectors,
              clamp32(sectors_of(model.cylinders, model.heads, model.sectors_per_track), ata::kMaxLba28Sectors));
  return block;
}

std::array<std::uint8_t, ata::kIdentifyBytes> identify_bytes(
    std::span<const std::uint16_t, ata::kIdentifyWords> words) {
  std::array<std::uint8_t, ata::kIdentifyBytes> bytes{};
  // Each word is stored with its low byte first, so the text word 0x4142 for "AB" appears as the
  // bytes 0x42, 0x41.
  for (std::size_t n = 0; n < ata::kIdentifyWords; ++n) base::store_le16(bytes, 2 * n, words[n]);
  return bytes;
}

std::array<std::uint8_t, ata::kIdentifyBytes> identify_bytes(const AtaDiskModel& model) {
  return identify_bytes(build_identify(model));
}

// --- The channel -------------------------------------------------------------

AtaChannel::AtaChannel(std::string name, Journal* journal)
    : name_(std::move(name)), journal_(journal), control_(*this, name_ + " control") {}

const std::array<AtaChannel::Command, 256>& AtaChannel::commands() noexcept {
  // The table is built once, on the first call. Codes without an entry keep an empty name and a
  // null handler, and execute aborts them.
  static const auto table = [] {
    std::array<Command, 256> t{};
    t[ata::kCommandNop] = {"NOP", &AtaChannel::nop};
    t[ata::kCommandInitializeParameters] = {"INITIALIZE DEVICE PARAMETERS", &AtaChannel::initialize_parameters};
    t[ata::kCommandCheckPowerMode] = {"CHECK POWER MODE", &AtaChannel::check_power_mode};
    t[ata::kCommandIdentifyDevice] = {"IDENTIFY DEVICE", &AtaChannel::identify_device};
    return t;
  }();
  return table;
}

// Attaching over an existing drive replaces its model and drops the cached IDENTIFY block.
// power_on then resets the drive's state.
void AtaChannel::attach(int position, const AtaDiskModel& model) {
  if (position != ata::kMaster && position != ata::kSlave) {
    throw std::invalid_argument(name_ + ": no drive position " + std::to_string(position));
  }
  disks_[static_cast<std::size_t>(position)] = Disk{model, std::nullopt};
  power_on(position);
  if (noting())
    note(name_ + ".attach",
         position_name(position) + ": \"" + model.model + "\", " + std::to_string(model.cylinders) + "/" +
             std::to_string(model.heads) + "/" + std::to_string(model.sectors_per_track),
         "");
}

bool AtaChannel::present(int position) const noexcept {
  return (position == ata::kMaster || position == ata::kSlave) &&
         disks_[static_cast<std::size_t>(position)].has_value();
}

const AtaDiskModel* AtaChannel::model(int position) const noexcept {
  return present(position) ? &disks_[static_cast<std::size_t>(position)]->model : nullptr;
}

int AtaChannel::selected() const noexcept {
  // The device register's slave bit picks the drive, so a register value of 0, as after reset,
  // selects the master.
  return (state_.device & ata::kDeviceSlave) != 0 ? ata::kSlave : ata::kMaster;
}

bool AtaChannel::any_present() const noexcept { return present(ata::kMaster) || present(ata::kSlave); }

bool AtaChannel::in_reset() const noexcept { return (state_.control & ata::kControlSoftReset) != 0; }

// Precondition: the position holds a disk, because the optional is dereferenced. The current
// translation starts as the model's heads and sectors per track.
void AtaChannel::power_on(int position) {
  const AtaDiskModel& m = disks_[static_cast<std::size_t>(position)]->model;
  DriveState fresh;
  fresh.current_heads = m.heads;
  fresh.current_sectors = m.sectors_per_track;
  state_.drives[static_cast<std::size_t>(position)] = fresh;
}

void AtaChannel::reset() {
  // Clears the device and control registers as well as both drives, then powers on the drives that
  // are present.
  state_ = State{};
  for (int p = ata::kMaster; p < ata::kPositions; ++p) {
    if (present(p)) power_on(p);
  }
}

// --- Register access ---------------------------------------------------------

std::uint32_t AtaChannel::read(std::uint16_t offset, Width width) {
  if (offset == ata::kData) {
    // A dword is two cycles of the 16-bit data register, the first word in
    // the low half; a byte read still takes a whole word.
    if (width == Width::dword) {
      const std::uint32_t low = read_data();
      // The low word is read in its own statement, so the two data cycles happen in a fixed order.
      return low | std::uint32_t{read_data()} << 16;
    }
    const std::uint16_t word = read_data();
    // A byte read still advances the transfer by a whole word.
    return width == Width::byte ? word & 0xFFu : word;
  }
  // Each byte lane i comes from register offset + i, so a wide access spans consecutive task-file
  // registers.
  return base::join_lanes(static_cast<unsigned>(width),
                          [&](unsigned i) { return read_register(static_cast<std::uint16_t>(offset + i)); });
}

void AtaChannel::write(std::uint16_t offset, Width width, std::uint32_t value) {
  // Data writes never reach a drive. They are only noted, once per command, through note_stray.
  if (offset == ata::kData) {
    if (present(selected()) && noting()) {
      note_stray(state_.drives[static_cast<std::size_t>(selected())],
                 "data register written (" + base::hex(value, 2 * static_cast<int>(width)) + ")",
                 "ignored, no command takes data");
    }
    return;
  }
  base::split_lanes(static_cast<unsigned>(width), value, [&](unsigned i, std::uint8_t byte) {
    write_register(static_cast<std::uint16_t>(offset + i), byte);
  });
}

std::uint8_t AtaChannel::status() const noexcept {
  // Serves the control port's read: it has the same floating and absent values as read_register,
  // but the busy rule doesn't apply.
  if (!any_present()) return ata::kFloatingByte;
  if (!present(selected())) return ata::kAbsentByte;
  return state_.drives[static_cast<std::size_t>(selected())].status;
}

std::uint8_t AtaChannel::read_register(std::uint16_t offset) const noexcept {
  if (offset >= ata::kPortCount || !any_present()) return ata::kFloatingByte;
  // If only the unselected drive is present, its partner answers kAbsentByte rather than a
  // floating bus.
  if (!present(selected())) return ata::kAbsentByte;
  const DriveState& d = state_.drives[static_cast<std::size_t>(selected())];
  // A busy drive owns the task file: every register shows its status.
  if ((d.status & ata::kStatusBusy) != 0) return d.status;
  switch (offset) {
    case ata::kError: return d.error;
    case ata::kSectorCount: return d.sector_count;
    case ata::kLbaLow: return d.lba_low;
    case ata::kLbaMid: return d.lba_mid;
    case ata::kLbaHigh: return d.lba_high;
    case ata::kDevice: return state_.device;
    case ata::kStatus: return d.status;
    default: return ata::kFloatingByte;
  }
}

// With no selected drive, the absent value is returned as a 16-bit word.
std::uint16_t AtaChannel::read_data() {
  if (!any_present()) return ata::kFloatingWord;
  if (!present(selected())) return ata::kAbsentByte;
  DriveState& d = state_.drives[static_cast<std::size_t>(selected())];
  // A transfer is pending only while transfer_next is below transfer_end. Both are zero once a
  // transfer ends or a new command starts.
  if (d.transfer_next >= d.transfer_end) {
    if (noting()) note_stray(d, "data register read without DRQ", "reads " + base::hex(ata::kFloatingWord, 4));
    return ata::kFloatingWord;
  }
  const std::uint16_t word = d.buffer[d.transfer_next++];
  // Reading the last word ends the transfer and returns the drive to idle, so further reads take
  // the path above.
  if (d.transfer_next == d.transfer_end) {
    d.transfer_next = 0;
    d.transfer_end = 0;
    d.status = ata::kStatusIdle;
  }
  return word;
}

void AtaChannel::write_register(std::uint16_t offset, std::uint8_t value) {
  if (offset >= ata::kPortCount || !any_present()) return;
  // While SRST is held, every task-file write is dropped, including a command.
  if (in_reset()) {
    if (noting())
      note(name_ + ".write", std::string(register_name(offset)) + " <- " + base::hex(value, 2),
           "ignored, drives in reset");
    return;
  }
  // Both drives on the cable latch the task file; only the selected one
  // acts on a command.
  for (int p = ata::kMaster; p < ata::kPositions; ++p) {
    if (!present(p)) continue;
    DriveState& d = state_.drives[static_cast<std::size_t>(p)];
    switch (offset) {
      case ata::kFeatures: d.features = value; break;
      case ata::kSectorCount: d.sector_count = value; break;
      case ata::kLbaLow: d.lba_low = value; break;
      case ata::kLbaMid: d.lba_mid = value; break;
      case ata::kLbaHigh: d.lba_high = value; break;
      default: break;
    }
  }
  // The device register is shared by the channel, not kept per drive. It is stored before a
  // command is run, so execute sees the current selection.
  if (offset == ata::kDevice) state_.device = value;
  if (offset == ata::kCommand) execute(value);
}

// The control byte is stored even with no drives present. Only the edges of SRST act: writing it
// set again while held changes nothing.
void AtaChannel::write_control(std::uint8_t value) {
  const bool was_held = in_reset();
  state_.control = value;
  if (!any_present()) return;
  const bool held = in_reset();
  if (held && !was_held) {
    for (int p = ata::kMaster; p < ata::kPositions; ++p) {
      if (!present(p)) continue;
      power_on(p);
      state_.drives[static_cast<std::size_t>(p)].status = ata::kStatusBusy;
    }
    // Clearing the device register selects the master after reset.
    state_.device = 0;
    if (noting()) note(name_ + ".reset", "SRST set", "drives held in reset");
  } else if (was_held && !held) {
    for (int p = ata::kMaster; p < ata::kPositions; ++p) {
      if (present(p)) state_.drives[static_cast<std::size_t>(p)].status = ata::kStatusIdle;
    }
    if (noting()) note(name_ + ".reset", "SRST released", "drives ready");
  }
}

std::uint32_t AtaChannel::ControlPort::read(std::uint16_t offset, Width width) {
  return base::join_lanes(static_cast<unsigned>(width), [&](unsigned i) {
    // Only the kControl lane returns the status; the other lanes float.
    return offset + i == ata::kControl ? channel_.status() : ata::kFloatingByte;
  });
}

void AtaChannel::ControlPort::write(std::uint16_t offset, Width width, std::uint32_t value) {
  base::split_lanes(static_cast<unsigned>(width), value, [&](unsigned i, std::uint8_t byte) {
    if (offset + i == ata::kControl) channel_.write_control(byte);
  });
}

// --- Commands ----------------------------------------------------------------

void AtaChannel::execute(std::uint8_t code) {
  // The target is the drive selected when the command byte is written.
  const int position = selected();
  const Command& command = commands()[code];
  // Words only for the journal, made only when it takes them.
  const auto what = [&] {
    return (command.name.empty() ? std::string("command") : std::string(command.name)) + " (" +
           base::hex(code, 2) + ") to the " + position_name(position);
  };
  if (!present(position)) {
    if (noting()) note(name_ + ".command", what(), "no drive there, ignored");
    return;
  }
  DriveState& d = state_.drives[static_cast<std::size_t>(position)];
  // A new command ends whatever transfer the last one left.
  d.transfer_next = 0;
  d.transfer_end = 0;
  d.stray_noted = false;
  d.error = 0;
  if (command.handler == nullptr) {
    abort(d);
    if (noting()) note(name_ + ".command", what(), "not supported, aborted");
    return;
  }
  (this->*command.handler)(position);
  // The outcome is read from the status bits the handler left, so a handler reports failure only
  // through abort.
  const char* result = (d.status & ata::kStatusError) != 0          ? "aborted"
                       : (d.status & ata::kStatusDataRequest) != 0 ? "data ready"
                                                              : "done";
  if (noting()) note(name_ + ".command", what(), result);
}

void AtaChannel::abort(DriveState& drive) noexcept {
  drive.error = ata::kErrorAbort;
  drive.status = ata::kStatusAborted;
}

const IdentifyBlock& AtaChannel::identify_of(int position) {
  Disk& disk = *disks_[static_cast<std::size_t>(position)];
  // The block is built on first use and kept until attach replaces the disk.
  if (!disk.identify) disk.identify = build_identify(disk.model);
  return *disk.identify;
}

void AtaChannel::identify_device(int position) {
  DriveState& d = state_.drives[static_cast<std::size_t>(position)];
  const AtaDiskModel& m = disks_[static_cast<std::size_t>(position)]->model;
  d.buffer = identify_of(position);
  // The block reports the translation in use; after INITIALIZE DEVICE
  // PARAMETERS the cylinders are as many as the new heads and sectors
  // leave room for within the drive's capacity.
  const std::uint64_t per_cylinder = std::uint64_t{d.current_heads} * d.current_sectors;
  const std::uint64_t capacity = sectors_of(m.cylinders, m.heads, m.sectors_per_track);
  const auto cylinders =
      static_cast<std::uint16_t>(per_cylinder == 0 ? 0 : std::min<std::uint64_t>(capacity / per_cylinder, 0xFFFFu));
  store_translation(d.buffer, cylinders, d.current_heads, d.current_sectors);
  // Setting the end and the transfer status is what lets read_data hand out the block word by
  // word.
  d.transfer_end = static_cast<std::uint16_t>(ata::kIdentifyWords);
  d.status = ata::kStatusTransfer;
}

void AtaChannel::initialize_parameters(int position) {
  DriveState& d = state_.drives[static_cast<std::size_t>(position)];
  // Sectors per track from the sector count, heads from the head field
  // (heads - 1). No sectors per track is no translation at all.
  if (d.sector_count == 0) {
    abort(d);
    return;
  }
  // A head field of 15 in the device register gives 16 heads.
  d.current_sectors = d.sector_count;
  d.current_heads = static_cast<std::uint16_t>((state_.device & ata::kDeviceHeadMask) + 1);
  d.status = ata::kStatusIdle;
}

void AtaChannel::check_power_mode(int position) {
  DriveState& d = state_.drives[static_cast<std::size_t>(position)];
  // The answer goes in the sector count register, where read_register returns it.
  d.sector_count = ata::kPowerModeActive;
  d.status = ata::kStatusIdle;
}

// NOP always aborts, so execute reports it as "aborted".
void AtaChannel::nop(int position) { abort(state_.drives[static_cast<std::size_t>(position)]); }

// --- Journal -----------------------------------------------------------------

// Once per command: a driver that reads on past its block would otherwise
// leave an entry for every word.
void AtaChannel::note_stray(DriveState& drive, std::string what, std::string result) {
  // The flag is cleared by execute, so each command gets at most one entry.
  if (drive.stray_noted) return;
  drive.stray_noted = true;
  note(name_ + ".data", std::move(what) + " on the " + position_name(selected()), std::move(result));
}

void AtaChannel::note(std::string call, std::string args, std::string result) {
  // This records whatever it is given. Callers test noting() first, so no text is built when the
  // journal takes none.
  if (journal_ != nullptr) journal_->record(Source::device, std::move(call), std::move(args), std::move(result));
}

// When this is false, callers skip building any note strings at all.
bool AtaChannel::noting() const noexcept { return journal_ != nullptr && journal_->takes_text(); }

}  // namespace korlix::machine
