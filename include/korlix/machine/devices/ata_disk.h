// An ATA (IDE) channel with up to two fixed disks, master and slave, the way
// a PC presents its primary channel at 0x1F0-0x1F7 with the control block at
// 0x3F6 (the secondary at 0x170 and 0x376). The disks carry no data: they
// answer the commands a driver uses to learn what is plugged in, above all
// IDENTIFY DEVICE, whose 512-byte block they build from an AtaDiskModel.
//
// Commands complete the moment they are written: a driver polling the status
// register never sees BSY after a command, only DRQ or the final status.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <korlix/machine/port_bus.h>

namespace korlix::machine {

class Journal;

namespace ata_disk {
// Where a PC decodes its two channels, and how many ports each block takes.
// The control block is one port: 0x3F7 belongs to the floppy controller.
inline constexpr std::uint16_t kPrimaryBase = 0x1F0;
inline constexpr std::uint16_t kPrimaryControl = 0x3F6;
inline constexpr std::uint16_t kSecondaryBase = 0x170;
inline constexpr std::uint16_t kSecondaryControl = 0x376;
inline constexpr std::uint16_t kPortCount = 8;
inline constexpr std::uint16_t kControlPortCount = 1;

// Command block offsets. The data register is 16 bits wide; the others are
// bytes, and a wider access covers the registers from its offset up.
inline constexpr std::uint16_t kData = 0;         // PIO data, one word per access (a dword moves two)
inline constexpr std::uint16_t kError = 1;        // read: why the last command failed
inline constexpr std::uint16_t kFeatures = 1;     // write: command parameter
inline constexpr std::uint16_t kSectorCount = 2;
inline constexpr std::uint16_t kLbaLow = 3;       // sector number in CHS terms
inline constexpr std::uint16_t kLbaMid = 4;       // cylinder low
inline constexpr std::uint16_t kLbaHigh = 5;      // cylinder high
inline constexpr std::uint16_t kDevice = 6;       // device/head
inline constexpr std::uint16_t kStatus = 7;       // read
inline constexpr std::uint16_t kCommand = 7;      // write: starts the command on the selected drive
// Control block offset: read alternate status, write device control.
inline constexpr std::uint16_t kControl = 0;

// Status bits.
inline constexpr std::uint8_t kStatusBusy = 0x80;         // BSY: the drive owns the registers
inline constexpr std::uint8_t kStatusReady = 0x40;        // DRDY: able to take a command
inline constexpr std::uint8_t kStatusFault = 0x20;        // DF: never set here
inline constexpr std::uint8_t kStatusSeekDone = 0x10;     // DSC: heads settled
inline constexpr std::uint8_t kStatusDataRequest = 0x08;  // DRQ: a word waits in the data register
inline constexpr std::uint8_t kStatusError = 0x01;        // ERR: the error register says why
inline constexpr std::uint8_t kStatusIdle = kStatusReady | kStatusSeekDone;             // 0x50
inline constexpr std::uint8_t kStatusTransfer = kStatusIdle | kStatusDataRequest;       // 0x58
inline constexpr std::uint8_t kStatusAborted = kStatusIdle | kStatusError;              // 0x51

// Error register bits, and the diagnostic code it holds after power-on or a
// reset (not a bit: "no error detected").
inline constexpr std::uint8_t kErrorAbort = 0x04;  // ABRT: command not supported or bad parameter
inline constexpr std::uint8_t kDiagnosticPassed = 0x01;

// Device/head bits.
inline constexpr std::uint8_t kDeviceSlave = 0x10;     // DEV: 0 master, 1 slave
inline constexpr std::uint8_t kDeviceLba = 0x40;       // LBA addressing; latched, no sectors move here
inline constexpr std::uint8_t kDeviceHeadMask = 0x0F;  // head number, or heads - 1 for 0x91

// Device control bits. nIEN is latched only: there is no interrupt line here.
inline constexpr std::uint8_t kControlInterruptOff = 0x02;  // nIEN
inline constexpr std::uint8_t kControlSoftReset = 0x04;     // SRST: both drives held in reset while set

// The signature a fixed disk leaves in the task file after a reset.
inline constexpr std::uint8_t kSignatureCount = 0x01;
inline constexpr std::uint8_t kSignatureLbaLow = 0x01;

// Commands this model supports; every other code is aborted.
inline constexpr std::uint8_t kCommandNop = 0x00;                     // always aborts, as the standard says
inline constexpr std::uint8_t kCommandInitializeParameters = 0x91;    // INITIALIZE DEVICE PARAMETERS
inline constexpr std::uint8_t kCommandCheckPowerMode = 0xE5;          // CHECK POWER MODE
inline constexpr std::uint8_t kCommandIdentifyDevice = 0xEC;          // IDENTIFY DEVICE
inline constexpr std::uint8_t kPowerModeActive = 0xFF;                // sector count after 0xE5

// What a register reads as when nothing drives the bus (an empty channel),
// and what the present drive answers for an absent one.
inline constexpr std::uint8_t kFloatingByte = 0xFF;
inline constexpr std::uint16_t kFloatingWord = 0xFFFF;
inline constexpr std::uint8_t kAbsentByte = 0x00;

// IDENTIFY DEVICE: 256 words, word n at bytes 2n (low) and 2n+1 (high).
inline constexpr std::size_t kIdentifyWords = 256;
inline constexpr std::size_t kIdentifyBytes = 2 * kIdentifyWords;
// Word numbers.
inline constexpr std::size_t kWordGeneralConfig = 0;
inline constexpr std::size_t kWordCylinders = 1;
inline constexpr std::size_t kWordHeads = 3;
inline constexpr std::size_t kWordBytesPerTrack = 4;    // obsolete: unformatted bytes per track
inline constexpr std::size_t kWordBytesPerSector = 5;   // obsolete: unformatted bytes per sector
inline constexpr std::size_t kWordSectorsPerTrack = 6;
inline constexpr std::size_t kWordSerial = 10;          // words 10-19
inline constexpr std::size_t kWordBufferType = 20;
inline constexpr std::size_t kWordBufferSectors = 21;
inline constexpr std::size_t kWordEccBytes = 22;
inline constexpr std::size_t kWordFirmware = 23;        // words 23-26
inline constexpr std::size_t kWordModel = 27;           // words 27-46
inline constexpr std::size_t kWordMaxMultiple = 47;
inline constexpr std::size_t kWordDoubleWordIo = 48;
inline constexpr std::size_t kWordCapabilities = 49;
inline constexpr std::size_t kWordValidity = 53;
inline constexpr std::size_t kWordCurrentCylinders = 54;
inline constexpr std::size_t kWordCurrentHeads = 55;
inline constexpr std::size_t kWordCurrentSectors = 56;
inline constexpr std::size_t kWordCurrentCapacity = 57;  // words 57-58, low word first
inline constexpr std::size_t kWordLbaSectors = 60;       // words 60-61, low word first
// Text field lengths in characters, two to a word.
inline constexpr std::size_t kSerialChars = 20;
inline constexpr std::size_t kFirmwareChars = 8;
inline constexpr std::size_t kModelChars = 40;
// Word values.
inline constexpr std::uint16_t kConfigFixedDisk = 0x0040;   // fixed, non-removable
inline constexpr std::uint16_t kBytesPerSector = 512;
inline constexpr std::uint16_t kCapabilityLba = 0x0200;
inline constexpr std::uint16_t kValidCurrentGeometry = 0x0001;  // words 54-58 hold the current translation
inline constexpr std::uint16_t kDoubleWordIoSupported = 1;
// 28-bit addressing reaches this many sectors at most.
inline constexpr std::uint32_t kMaxLba28Sectors = 0x0FFFFFFF;

// Drive positions on a channel.
inline constexpr int kMaster = 0;
inline constexpr int kSlave = 1;
inline constexpr int kPositions = 2;
}  // namespace ata_disk

// What a drive reports about itself. Texts longer than their field are cut;
// shorter ones are padded with blanks.
struct AtaDiskModel {
  std::string model;     // 40 characters
  std::string serial;    // 20 characters
  std::string firmware;  // 8 characters
  std::uint16_t cylinders = 0;
  std::uint16_t heads = 0;
  std::uint16_t sectors_per_track = 0;
  std::uint16_t buffer_type = 0;
  std::uint16_t buffer_sectors = 0;
  std::uint16_t ecc_bytes = 0;
  std::uint16_t max_multiple = 0;  // the whole of word 47, e.g. 0x8010
  bool double_word_io = false;

  bool operator==(const AtaDiskModel&) const = default;
};

using IdentifyBlock = std::array<std::uint16_t, ata_disk::kIdentifyWords>;

// The IDENTIFY DEVICE block of a drive built to `model`, with the current
// translation equal to the default geometry.
IdentifyBlock build_identify(const AtaDiskModel& model);
// The same block as it crosses the data register: each word little-endian.
std::array<std::uint8_t, ata_disk::kIdentifyBytes> identify_bytes(std::span<const std::uint16_t, ata_disk::kIdentifyWords> words);
std::array<std::uint8_t, ata_disk::kIdentifyBytes> identify_bytes(const AtaDiskModel& model);

// One ATA channel. Attach it at the command block (kPortCount ports,
// Width::dword so a word or dword at the data register arrives whole) and its
// control_port() at the control block (one port). A machine with no drive on
// a channel leaves the channel off the bus, where every register reads 0xFF.
//
// Register behaviour:
//  - Writes to features, sector count, LBA and device/head are latched by
//    every present drive, as both drives on a cable see them; the command
//    register starts a command on the drive DEV selects, and only there.
//  - The selected drive absent, the other present: every register reads 0
//    (so status 0x00, the usual "no drive" answer) and commands are ignored.
//    No drive at all: every register reads 0xFF.
//  - The data register without DRQ reads 0xFFFF (nothing drives the bus);
//    writes to it are ignored, as no supported command takes data out.
//  - A byte read of the data register takes a whole word and gives its low
//    byte (a 16-bit device answers any access with a 16-bit cycle). A dword
//    read takes two words, the first in the low half, whether or not the
//    drive reports double word I/O: the host splits it into two cycles.
//  - While SRST is held every present drive is busy: each register but data
//    reads as the status register (0x80), and writes other than to device
//    control are ignored. Releasing SRST leaves both drives idle with
//    the reset signature and the master selected.
class AtaChannel final : public PortDevice {
 public:
  // One drive's registers and transfer. What the drive was built as lives
  // in its AtaDiskModel; this is only what commands change.
  struct DriveState {
    std::uint8_t status = ata_disk::kStatusIdle;
    std::uint8_t error = ata_disk::kDiagnosticPassed;
    std::uint8_t features = 0;
    std::uint8_t sector_count = ata_disk::kSignatureCount;
    std::uint8_t lba_low = ata_disk::kSignatureLbaLow;
    std::uint8_t lba_mid = 0;
    std::uint8_t lba_high = 0;
    // The CHS translation INITIALIZE DEVICE PARAMETERS set, which words
    // 54-58 of IDENTIFY report; the default geometry until then.
    std::uint16_t current_heads = 0;
    std::uint16_t current_sectors = 0;
    // Words the host reads through the data register while DRQ is set:
    // buffer[transfer_next] is next, buffer[transfer_end - 1] the last.
    IdentifyBlock buffer{};
    std::uint16_t transfer_next = 0;
    std::uint16_t transfer_end = 0;
    // A stray data access since the last command was already journaled.
    bool stray_noted = false;

    bool operator==(const DriveState&) const = default;
  };

  struct State {
    std::array<DriveState, ata_disk::kPositions> drives{};
    std::uint8_t device = 0;   // device/head as last written; DEV selects the drive
    std::uint8_t control = 0;  // device control as last written

    bool operator==(const State&) const = default;
  };

  explicit AtaChannel(std::string name, Journal* journal = nullptr);
  AtaChannel(const AtaChannel&) = delete;
  AtaChannel& operator=(const AtaChannel&) = delete;

  std::string_view name() const noexcept override { return name_; }
  std::uint32_t read(std::uint16_t offset, Width width) override;
  void write(std::uint16_t offset, Width width, std::uint32_t value) override;
  // Power-on: both drives idle with the reset signature, the master
  // selected, the default translation back, SRST and nIEN clear.
  void reset() override;

  // Plugs a drive in at kMaster or kSlave (replacing one there); it comes
  // up as at power-on. Throws std::invalid_argument for another position.
  void attach(int position, const AtaDiskModel& model);
  bool present(int position) const noexcept;
  // The drive's model, or null when the position is empty.
  const AtaDiskModel* model(int position) const noexcept;
  // The drive DEV selects, present or not.
  int selected() const noexcept;

  // The device control / alternate status register, to attach at the
  // control block. It belongs to this channel and lives as long as it.
  PortDevice& control_port() noexcept { return control_; }

  const State& state() const noexcept { return state_; }

 private:
  // Alternate status (read, no side effects) and device control (write).
  class ControlPort final : public PortDevice {
   public:
    ControlPort(AtaChannel& channel, std::string name) : channel_(channel), name_(std::move(name)) {}
    std::string_view name() const noexcept override { return name_; }
    std::uint32_t read(std::uint16_t offset, Width width) override;
    void write(std::uint16_t offset, Width width, std::uint32_t value) override;
    // Nothing of its own: the channel's reset covers device control.
    void reset() override {}

   private:
    AtaChannel& channel_;
    std::string name_;
  };

  struct Disk {
    AtaDiskModel model;
    // Built at the first IDENTIFY DEVICE and kept: the model never changes
    // while the drive is plugged in.
    std::optional<IdentifyBlock> identify;
  };

  using CommandHandler = void (AtaChannel::*)(int position);
  struct Command {
    std::string_view name;
    CommandHandler handler = nullptr;  // null: not supported, the drive aborts
  };
  static const std::array<Command, 256>& commands() noexcept;

  void identify_device(int position);
  void initialize_parameters(int position);
  void check_power_mode(int position);
  void nop(int position);

  bool any_present() const noexcept;
  bool in_reset() const noexcept;
  std::uint8_t status() const noexcept;
  std::uint8_t read_register(std::uint16_t offset) const noexcept;
  std::uint16_t read_data();
  void write_register(std::uint16_t offset, std::uint8_t value);
  void write_control(std::uint8_t value);
  void execute(std::uint8_t code);
  void abort(DriveState& drive) noexcept;
  void power_on(int position);
  const IdentifyBlock& identify_of(int position);
  void note_stray(DriveState& drive, std::string what, std::string result);
  // Whether the journal takes words now (not inside the port trap): they
  // are built only then.
  bool noting() const noexcept;
  void note(std::string call, std::string args, std::string result);

  std::string name_;
  Journal* journal_;
  ControlPort control_;
  std::array<std::optional<Disk>, ata_disk::kPositions> disks_;
  State state_;
};

}  // namespace korlix::machine
