/*
 * Tests an emulated ATA channel with a master and a slave drive, driven only through a port bus at
 * the primary command and control ports, as a driver would drive it. The first tests check the
 * IDENTIFY block that build_identify makes from a drive model, word by word and as the bytes that
 * leave the data register. The fixture then attaches one AtaChannel to a PortBus and reads and
 * writes its registers, sharing a journal on a virtual clock whose entry counts show which
 * commands and accesses the channel took. The later tests cover data-register widths, drive
 * selection, shared task-file registers, commands that abort, translation changes, soft reset,
 * power-on reset and an empty channel.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <korlix/machine/clock.h>
#include <korlix/machine/devices/ata_disk.h>
#include <korlix/machine/journal.h>
#include <korlix/machine/port_bus.h>

namespace korlix::machine {
namespace {

namespace ata = ata_disk;

// Each register port is the primary base plus that register's offset; the control port lies in a
// block of its own and is attached separately.
constexpr std::uint16_t kBase = ata::kPrimaryBase;
constexpr std::uint16_t kDataPort = kBase + ata::kData;
constexpr std::uint16_t kDevicePort = kBase + ata::kDevice;
constexpr std::uint16_t kStatusPort = kBase + ata::kStatus;
constexpr std::uint16_t kCommandPort = kBase + ata::kCommand;
constexpr std::uint16_t kControlPort = ata::kPrimaryControl;
constexpr std::uint8_t kSelectMaster = 0xA0;  // obsolete bits 7 and 5 set, as drivers still write them
constexpr std::uint8_t kSelectSlave = 0xB0;

// A small drive with dword I/O off, paired below with kQuantum, which has it on, so word 48 is
// seen both ways.
const AtaDiskModel kConner{.model = "Conner Peripherals 40MB - CP3044",
                           .serial = "CP3044-1234",
                           .firmware = "B1.5",
                           .cylinders = 980,
                           .heads = 5,
                           .sectors_per_track = 17,
                           .buffer_type = 1,
                           .buffer_sectors = 64,
                           .ecc_bytes = 4,
                           .max_multiple = 0x8010,
                           .double_word_io = false};

const AtaDiskModel kQuantum{.model = "QUANTUM FIREBALL ST4.3A",
                            .serial = "163728495012",
                            .firmware = "A0F.0D00",
                            .cylinders = 8960,
                            .heads = 15,
                            .sectors_per_track = 63,
                            .buffer_type = 3,
                            .buffer_sectors = 256,
                            .ecc_bytes = 4,
                            .max_multiple = 0x8010,
                            .double_word_io = true};

// A text field as a driver decodes it: the high byte of each word first.
std::string text_at(const IdentifyBlock& words, std::size_t first, std::size_t chars) {
  // Each word yields two characters, so an odd chars count would drop its last character; every
  // call here passes an even count.
  std::string out;
  for (std::size_t i = 0; i < chars / 2; ++i) {
    out.push_back(static_cast<char>(words[first + i] >> 8));
    out.push_back(static_cast<char>(words[first + i] & 0xFF));
  }
  return out;
}

std::uint32_t dword_at(const IdentifyBlock& words, std::size_t first) {
  // The low word comes first: a capacity of 83300 is stored as word 57 = 0x4564 and word 58 =
  // 0x0001.
  return words[first] | std::uint32_t{words[first + 1]} << 16;
}

// One model with the IDENTIFY fields it must produce: texts blank-padded or cut to their field
// width, and two 32-bit counts checked separately.
struct IdentifyCase {
  const char* name;
  AtaDiskModel model;
  std::string model_text;  // all 40 characters
  std::string serial_text;
  std::string firmware_text;
  std::uint16_t bytes_per_track;
  std::uint32_t capacity;  // words 57-58
  std::uint32_t lba_sectors;
};

// Worked values: the Conner gives 512 * 17 = 8704 bytes per track and 980 * 5 * 17 = 83300
// sectors; in the last case 512 * 255 exceeds 0xFFFF, so bytes per track stops at 0xFFFF, the CHS
// product overflows 32 bits and reads 0xFFFFFFFF, and the LBA count stops at the 28-bit limit.
const IdentifyCase kIdentifyCases[] = {
    {"short texts, small disk", kConner, "Conner Peripherals 40MB - CP3044        ", "CP3044-1234         ", "B1.5    ",
     512 * 17, 980 * 5 * 17, 980 * 5 * 17},
    {"odd-length texts, dword I/O", kQuantum, "QUANTUM FIREBALL ST4.3A                 ", "163728495012        ",
     "A0F.0D00", 512 * 63, 8960 * 15 * 63, 8960 * 15 * 63},
    {"texts exactly full",
     {.model = "0123456789012345678901234567890123456789",
      .serial = "ABCDEFGHIJKLMNOPQRST",
      .firmware = "12345678",
      .cylinders = 16383,
      .heads = 16,
      .sectors_per_track = 63,
      .max_multiple = 0x8001},
     "0123456789012345678901234567890123456789",
     "ABCDEFGHIJKLMNOPQRST",
     "12345678",
     512 * 63,
     16514064,
     16514064},
    {"texts too long are cut, empty ones are blank",
     {.model = "A model name that runs on past forty characters",
      .serial = "",
      .firmware = "FW-1.23-LONG",
      .cylinders = 1,
      .heads = 1,
      .sectors_per_track = 1},
     "A model name that runs on past forty cha",
     std::string(20, ' '),
     "FW-1.23-",
     512,
     1,
     1},
    {"geometry past 28 bits saturates",
     {.model = "BIG", .serial = "", .firmware = "", .cylinders = 0xFFFF, .heads = 0xFFFF, .sectors_per_track = 0xFF},
     "BIG" + std::string(37, ' '),
     std::string(20, ' '),
     std::string(8, ' '),
     0xFFFF,
     0xFFFFFFFFu,
     ata::kMaxLba28Sectors},
};

// Checks every defined field, then requires zero in each word kFilled omits, so a stray value
// anywhere in the 256 words fails the test.
TEST(AtaIdentify, BlockHoldsTheModelWordByWord) {
  // Words this model leaves zero: reserved, vendor-defined, or features
  // the drive does not have.
  const std::set<std::size_t> kFilled = {0,  1,  3,  4,  5,  6,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
                                         38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 53, 54, 55, 56, 57,
                                         58, 60, 61};
  for (const IdentifyCase& c : kIdentifyCases) {
    SCOPED_TRACE(c.name);
    const IdentifyBlock w = build_identify(c.model);
    EXPECT_EQ(w[ata::kWordGeneralConfig], 0x0040u);
    EXPECT_EQ(w[ata::kWordCylinders], c.model.cylinders);
    EXPECT_EQ(w[ata::kWordHeads], c.model.heads);
    EXPECT_EQ(w[ata::kWordBytesPerTrack], c.bytes_per_track);
    EXPECT_EQ(w[ata::kWordBytesPerSector], 512u);
    EXPECT_EQ(w[ata::kWordSectorsPerTrack], c.model.sectors_per_track);
    EXPECT_EQ(text_at(w, 10, 20), c.serial_text);
    EXPECT_EQ(w[20], c.model.buffer_type);
    EXPECT_EQ(w[21], c.model.buffer_sectors);
    EXPECT_EQ(w[22], c.model.ecc_bytes);
    EXPECT_EQ(text_at(w, 23, 8), c.firmware_text);
    EXPECT_EQ(text_at(w, 27, 40), c.model_text);
    EXPECT_EQ(w[47], c.model.max_multiple);
    EXPECT_EQ(w[48], c.model.double_word_io ? 1u : 0u);
    EXPECT_EQ(w[49], 0x0200u);
    EXPECT_EQ(w[53], 0x0001u);
    EXPECT_EQ(w[54], c.model.cylinders);
    EXPECT_EQ(w[55], c.model.heads);
    EXPECT_EQ(w[56], c.model.sectors_per_track);
    EXPECT_EQ(dword_at(w, 57), c.capacity);
    EXPECT_EQ(dword_at(w, 60), c.lba_sectors);
    for (std::size_t n = 0; n < ata::kIdentifyWords; ++n) {
      if (kFilled.count(n) == 0 && w[n] != 0) ADD_FAILURE() << "word " << n << " = " << w[n];
    }

    // identify_bytes must give each word low byte first, which is the order the data register
    // hands them out.
    const auto bytes = identify_bytes(c.model);
    for (std::size_t n = 0; n < ata::kIdentifyWords; ++n) {
      if (bytes[2 * n] != (w[n] & 0xFF) || bytes[2 * n + 1] != (w[n] >> 8)) ADD_FAILURE() << "bytes of word " << n;
    }
  }
}

TEST(AtaIdentify, TextsPutTheFirstCharacterOfEachPairInTheHighByte) {
  const IdentifyBlock w = build_identify({.model = "ABC", .serial = "1", .firmware = "v2"});
  EXPECT_EQ(w[27], 0x4142u);  // 'A' 'B'
  EXPECT_EQ(w[28], 0x4320u);  // 'C' then a blank
  EXPECT_EQ(w[29], 0x2020u);
  EXPECT_EQ(w[46], 0x2020u);
  EXPECT_EQ(w[10], 0x3120u);
  EXPECT_EQ(w[23], 0x7632u);
  // Through the data register the low byte comes first, so the bytes of a
  // text read as pairs swapped.
  const auto bytes = identify_bytes(w);
  EXPECT_EQ(bytes[54], 'B');
  EXPECT_EQ(bytes[55], 'A');
  EXPECT_EQ(bytes[56], ' ');
  EXPECT_EQ(bytes[57], 'C');
}

// A channel at the primary ports with the drives it is given.
class AtaChannelTest : public ::testing::Test {
 protected:
  AtaChannelTest() {
    // The task-file block is attached dword wide so 32-bit reads of the data port reach the
    // channel; the control port is byte wide only.
    bus.attach({kBase, ata::kPortCount, Width::dword}, ide0);
    bus.attach({kControlPort, ata::kControlPortCount, Width::byte}, ide0.control_port());
  }

  // Byte-wide read of the register at that offset from the primary base.
  std::uint32_t reg(std::uint16_t offset) { return bus.read(static_cast<std::uint16_t>(kBase + offset), Width::byte); }
  void put(std::uint16_t offset, std::uint8_t value) {
    bus.write(static_cast<std::uint16_t>(kBase + offset), Width::byte, value);
  }
  std::uint32_t status() { return bus.read(kStatusPort, Width::byte); }
  std::uint32_t alt_status() { return bus.read(kControlPort, Width::byte); }
  void select(std::uint8_t device) { bus.write(kDevicePort, Width::byte, device); }
  void command(std::uint8_t code) { bus.write(kCommandPort, Width::byte, code); }
  // The task file from error to status, as a driver dumps it.
  std::vector<std::uint32_t> task_file() {
    std::vector<std::uint32_t> out;
    // Seven registers from error up to status, the order the expected vectors below use.
    for (std::uint16_t offset = ata::kError; offset <= ata::kStatus; ++offset) out.push_back(reg(offset));
    return out;
  }
  // IDENTIFY DEVICE the way a driver does it: the command, status polled
  // until BSY clears, then DRQ checked and 256 words read with the status
  // checked after each.
  IdentifyBlock identify(std::uint8_t device) {
    select(device);
    command(ata::kCommandIdentifyDevice);
    std::uint32_t s = status();
    // The 1000-poll cap keeps a drive that never clears BSY from hanging the test; the EXPECT
    // below then fails on its status instead.
    for (int polls = 0; (s & ata::kStatusBusy) != 0 && polls < 1000; ++polls) s = status();
    EXPECT_EQ(s, ata::kStatusTransfer);
    IdentifyBlock words{};
    for (std::size_t n = 0; n < ata::kIdentifyWords; ++n) {
      words[n] = static_cast<std::uint16_t>(bus.read(kDataPort, Width::word));
      // Status must stay at transfer until the last word and go idle right after it, never early
      // and never late.
      if (status() != (n + 1 < ata::kIdentifyWords ? ata::kStatusTransfer : ata::kStatusIdle))
        ADD_FAILURE() << "status after word " << n;
    }
    return words;
  }

  VirtualClock clock;
  Journal journal{clock};
  // Named ide0, which prefixes every journal entry the tests count, such as ide0.data and
  // ide0.command.
  AtaChannel ide0{"ide0", &journal};
  PortBus bus{&journal};
};

TEST_F(AtaChannelTest, IdentifyDeviceHandsOverTheBlockThroughTheDataRegister) {
  ide0.attach(ata::kMaster, kConner);
  EXPECT_EQ(status(), ata::kStatusIdle);
  EXPECT_EQ(alt_status(), ata::kStatusIdle);
  EXPECT_EQ(identify(kSelectMaster), build_identify(kConner));
  EXPECT_EQ(status(), ata::kStatusIdle);
  EXPECT_EQ(reg(ata::kError), 0u);

  // Past the block nothing drives the bus; noted once, not per word.
  const auto before = journal.count("ide0.data");
  // Ten floating reads and one write past the block add a single ide0.data entry, not eleven.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bus.read(kDataPort, Width::word), ata::kFloatingWord);
  bus.write(kDataPort, Width::word, 0x1234);
  EXPECT_EQ(journal.count("ide0.data"), before + 1);
  EXPECT_EQ(status(), ata::kStatusIdle);

  // Asked again, the drive gives the same block.
  EXPECT_EQ(identify(kSelectMaster), build_identify(kConner));
  // The count is two, one per IDENTIFY, so the floating reads and writes above logged no command.
  EXPECT_EQ(journal.count("ide0.command"), 2u);
}

TEST_F(AtaChannelTest, EveryAccessWidthTakesWholeWordsFromTheTransfer) {
  ide0.attach(ata::kMaster, kQuantum);
  const IdentifyBlock expected = build_identify(kQuantum);
  struct Case {
    Width width;
    std::size_t words_per_read;
  };
  // A dword read takes two words of the transfer, a word read one, and a byte read still takes a
  // whole word though it returns only its low byte.
  for (const Case& c : {Case{Width::dword, 2}, Case{Width::word, 1}, Case{Width::byte, 1}}) {
    SCOPED_TRACE(8 * static_cast<int>(c.width));
    select(kSelectMaster);
    command(ata::kCommandIdentifyDevice);
    for (std::size_t n = 0; n < ata::kIdentifyWords; n += c.words_per_read) {
      ASSERT_EQ(status(), ata::kStatusTransfer) << "word " << n;
      const std::uint32_t value = bus.read(kDataPort, c.width);
      std::uint32_t want = expected[n];
      // Dword reads pair words low first: words n and n + 1 land as low and high halves.
      if (c.width == Width::dword) want |= std::uint32_t{expected[n + 1]} << 16;
      if (c.width == Width::byte) want &= 0xFF;  // the low byte; the word is gone all the same
      ASSERT_EQ(value, want) << "word " << n;
    }
    EXPECT_EQ(status(), ata::kStatusIdle);
  }
  // A dword that runs past the end gets the last word and a floating one.
  command(ata::kCommandIdentifyDevice);
  for (std::size_t n = 0; n < ata::kIdentifyWords - 1; ++n) bus.read(kDataPort, Width::word);
  // After 255 word reads one word is left: the dword gets it as its low half and 0xFFFF, the
  // floating value, as its high half.
  EXPECT_EQ(bus.read(kDataPort, Width::dword), 0xFFFF0000u | expected[255]);
}

TEST_F(AtaChannelTest, DeviceBitSelectsTheDriveForEveryCommand) {
  struct Case {
    const char* name;
    bool master;
    bool slave;
  };
  // Each case builds its own channel and bus so attached drives don't carry over between cases;
  // the channel still writes to the fixture's journal.
  for (const Case& c : {Case{"master only", true, false}, Case{"slave only", false, true}, Case{"both", true, true}}) {
    SCOPED_TRACE(c.name);
    AtaChannel channel("ide0", &journal);
    PortBus b;
    b.attach({kBase, ata::kPortCount, Width::dword}, channel);
    b.attach({kControlPort, ata::kControlPortCount, Width::byte}, channel.control_port());
    if (c.master) channel.attach(ata::kMaster, kConner);
    if (c.slave) channel.attach(ata::kSlave, kQuantum);

    for (const auto& [device, present, model] :
         {std::tuple{kSelectMaster, c.master, &kConner}, std::tuple{kSelectSlave, c.slave, &kQuantum}}) {
      SCOPED_TRACE(device == kSelectMaster ? "master selected" : "slave selected");
      b.write(kDevicePort, Width::byte, device);
      // Selection follows the device bit alone, whether or not a drive sits there.
      EXPECT_EQ(channel.selected(), device == kSelectSlave ? ata::kSlave : ata::kMaster);
      if (!present) {
        // The drive that is there answers for the absent one with zeros,
        // and nothing takes the command.
        const std::size_t ignored_before = journal.count("ide0.command");
        b.write(kCommandPort, Width::byte, ata::kCommandIdentifyDevice);
        // With only one drive attached, the absent drive's registers read as zero, unlike an empty
        // channel, where they read 0xFF.
        for (std::uint16_t offset = ata::kData; offset <= ata::kStatus; ++offset) {
          EXPECT_EQ(b.read(static_cast<std::uint16_t>(kBase + offset), Width::byte), 0u) << "offset " << offset;
        }
        EXPECT_EQ(b.read(kDataPort, Width::dword), 0u);
        EXPECT_EQ(b.read(kControlPort, Width::byte), 0u);
        // The command is still logged, once, with a result saying it was ignored.
        EXPECT_EQ(journal.count("ide0.command"), ignored_before + 1);
        EXPECT_EQ(journal.entries().back().result(), "no drive there, ignored");
        continue;
      }
      EXPECT_EQ(b.read(kStatusPort, Width::byte), ata::kStatusIdle);
      b.write(kCommandPort, Width::byte, ata::kCommandIdentifyDevice);
      // The control port gives the alternate status, here transfer right after the command.
      EXPECT_EQ(b.read(kControlPort, Width::byte), ata::kStatusTransfer);
      IdentifyBlock words{};
      for (auto& w : words) w = static_cast<std::uint16_t>(b.read(kDataPort, Width::word));
      EXPECT_EQ(words, build_identify(*model));
      EXPECT_EQ(b.read(kStatusPort, Width::byte), ata::kStatusIdle);
    }
  }
}

// Task-file writes reach both drives, but the command affects only the selected one: CHECK POWER
// MODE on the slave puts kPowerModeActive into its sector count, while the master keeps 0x12 there
// and shows kDiagnosticPassed in its error register.
TEST_F(AtaChannelTest, BothDrivesLatchTheTaskFileOnlyTheSelectedOneRunsTheCommand) {
  ide0.attach(ata::kMaster, kConner);
  ide0.attach(ata::kSlave, kQuantum);
  select(kSelectSlave);
  put(ata::kSectorCount, 0x12);
  put(ata::kLbaLow, 0x34);
  put(ata::kLbaMid, 0x56);
  put(ata::kLbaHigh, 0x78);
  command(ata::kCommandCheckPowerMode);
  EXPECT_EQ(task_file(), (std::vector<std::uint32_t>{0x00, ata::kPowerModeActive, 0x34, 0x56, 0x78, kSelectSlave,
                                                     ata::kStatusIdle}));
  select(kSelectMaster);
  EXPECT_EQ(task_file(), (std::vector<std::uint32_t>{ata::kDiagnosticPassed, 0x12, 0x34, 0x56, 0x78, kSelectMaster,
                                                     ata::kStatusIdle}));
  // A transfer pending on one drive stays with it while the other is used.
  select(kSelectSlave);
  command(ata::kCommandIdentifyDevice);
  select(kSelectMaster);
  // With the master selected, its idle status and floating data show the slave's pending transfer
  // is not visible through it.
  EXPECT_EQ(status(), ata::kStatusIdle);
  EXPECT_EQ(bus.read(kDataPort, Width::word), ata::kFloatingWord);
  select(kSelectSlave);
  EXPECT_EQ(status(), ata::kStatusTransfer);
  EXPECT_EQ(bus.read(kDataPort, Width::word), build_identify(kQuantum)[0]);
}

TEST_F(AtaChannelTest, CommandsWithoutAHandlerAbort) {
  ide0.attach(ata::kMaster, kConner);
  select(kSelectMaster);
  // READ SECTORS, WRITE SECTORS, READ DMA, SET FEATURES, IDENTIFY PACKET
  // DEVICE, and codes nothing defines.
  const std::uint8_t kUnsupported[] = {0x20, 0x30, 0xC8, 0xEF, 0xA1, 0x01, 0xFF};
  // Each unsupported code must leave aborted status, the abort bit in error, and no data to read.
  for (std::uint8_t code : kUnsupported) {
    SCOPED_TRACE(code);
    command(code);
    EXPECT_EQ(status(), ata::kStatusAborted);
    EXPECT_EQ(alt_status(), ata::kStatusAborted);
    EXPECT_EQ(reg(ata::kError), ata::kErrorAbort);
    EXPECT_EQ(bus.read(kDataPort, Width::word), ata::kFloatingWord);
    EXPECT_EQ(journal.entries_of("ide0.command").back().result(), "not supported, aborted");
  }
  // NOP has a handler, and it aborts as the standard wants.
  command(ata::kCommandNop);
  EXPECT_EQ(status(), ata::kStatusAborted);
  EXPECT_EQ(reg(ata::kError), ata::kErrorAbort);
  EXPECT_EQ(journal.entries_of("ide0.command").back().result(), "aborted");
  // The next command starts with a clean error register.
  command(ata::kCommandCheckPowerMode);
  EXPECT_EQ(status(), ata::kStatusIdle);
  EXPECT_EQ(reg(ata::kError), 0u);
}

TEST_F(AtaChannelTest, InitializeDeviceParametersChangesTheReportedTranslation) {
  ide0.attach(ata::kMaster, kQuantum);
  // No sectors per track: refused.
  select(kSelectMaster | 0x0F);
  put(ata::kSectorCount, 0);
  command(ata::kCommandInitializeParameters);
  EXPECT_EQ(status(), ata::kStatusAborted);
  EXPECT_EQ(reg(ata::kError), ata::kErrorAbort);

  // 16 heads (head field 15), 63 sectors: the cylinders follow from the capacity.
  put(ata::kSectorCount, 63);
  command(ata::kCommandInitializeParameters);
  EXPECT_EQ(status(), ata::kStatusIdle);
  const IdentifyBlock w = identify(kSelectMaster);
  constexpr std::uint32_t kCapacity = 8960u * 15 * 63;
  // Worked: 8960 * 15 * 63 = 8467200 sectors, divided by 16 * 63 = 1008, gives 8400 cylinders, and
  // 8400 * 1008 gives back 8467200 in words 57-58.
  EXPECT_EQ(w[54], kCapacity / (16 * 63));
  EXPECT_EQ(w[55], 16u);
  EXPECT_EQ(w[56], 63u);
  EXPECT_EQ(dword_at(w, 57), kCapacity / (16 * 63) * 16 * 63);
  // The default geometry and the LBA capacity stay as built.
  IdentifyBlock rest = w;
  const IdentifyBlock built = build_identify(kQuantum);
  // Words 54-58 are copied from the built block so that the comparison checks that no other word
  // changed.
  for (std::size_t n = 54; n <= 58; ++n) rest[n] = built[n];
  EXPECT_EQ(rest, built);

  // Power-on brings the default translation back.
  ide0.reset();
  EXPECT_EQ(identify(kSelectMaster), built);
}

TEST_F(AtaChannelTest, SoftResetHoldsBothDrivesBusyUntilReleased) {
  ide0.attach(ata::kMaster, kConner);
  ide0.attach(ata::kSlave, kQuantum);
  select(kSelectSlave);
  put(ata::kLbaMid, 0x99);
  command(ata::kCommandIdentifyDevice);
  bus.read(kDataPort, Width::word);  // a transfer half done

  bus.write(kControlPort, Width::byte, ata::kControlSoftReset);
  // Setting soft reset moves the selection back to the master.
  EXPECT_EQ(ide0.selected(), ata::kMaster);
  EXPECT_EQ(alt_status(), ata::kStatusBusy);
  // All seven task-file reads give the busy status while reset is held.
  EXPECT_EQ(task_file(), std::vector<std::uint32_t>(7, ata::kStatusBusy)) << "a busy drive shows status everywhere";
  command(ata::kCommandIdentifyDevice);  // ignored while held
  select(kSelectSlave);             // ignored as well
  EXPECT_EQ(ide0.selected(), ata::kMaster);
  EXPECT_EQ(bus.read(kDataPort, Width::word), ata::kFloatingWord);

  // Clearing the control register releases the reset.
  bus.write(kControlPort, Width::byte, 0);
  // Both drives show the reset signature; the slave's transfer is gone.
  for (std::uint8_t device : {kSelectMaster, kSelectSlave}) {
    select(device);
    // The signature: error shows diagnostic passed, sector count and LBA low are 1, LBA mid and
    // high are 0, and the slave's 0x99 in LBA mid is gone.
    EXPECT_EQ(task_file(), (std::vector<std::uint32_t>{ata::kDiagnosticPassed, 1, 1, 0, 0, device, ata::kStatusIdle}));
    EXPECT_EQ(bus.read(kDataPort, Width::word), ata::kFloatingWord);
  }
  EXPECT_EQ(journal.count("ide0.reset"), 2u);
  EXPECT_EQ(journal.count("ide0.write"), 2u);
  // Still answering commands.
  EXPECT_EQ(identify(kSelectSlave), build_identify(kQuantum));
}

TEST_F(AtaChannelTest, ResetComesBackToPowerOnWithTheSameDrives) {
  ide0.attach(ata::kMaster, kConner);
  ide0.attach(ata::kSlave, kQuantum);
  // Built without a journal; equal states show that state() does not depend on the journal.
  AtaChannel fresh("ide0");
  fresh.attach(ata::kMaster, kConner);
  fresh.attach(ata::kSlave, kQuantum);
  EXPECT_EQ(ide0.state(), fresh.state());

  // Head field 3 and 17 sectors set a 4-head translation; with a pending IDENTIFY and interrupts
  // off, three kinds of state now differ from power-on.
  select(kSelectSlave | 0x03);
  put(ata::kSectorCount, 17);
  command(ata::kCommandInitializeParameters);
  command(ata::kCommandIdentifyDevice);
  bus.write(kControlPort, Width::byte, ata::kControlInterruptOff);
  EXPECT_NE(ide0.state(), fresh.state());

  // The reset through the bus restores power-on state and keeps both attached drives.
  bus.reset_devices();
  EXPECT_EQ(ide0.state(), fresh.state());
  EXPECT_TRUE(ide0.present(ata::kMaster));
  EXPECT_TRUE(ide0.present(ata::kSlave));
  EXPECT_EQ(status(), ata::kStatusIdle);
}

TEST_F(AtaChannelTest, AnEmptyChannelFloatsAndIgnoresEverything) {
  EXPECT_FALSE(ide0.present(ata::kMaster));
  EXPECT_FALSE(ide0.present(ata::kSlave));
  EXPECT_FALSE(ide0.present(2));
  EXPECT_EQ(ide0.model(ata::kMaster), nullptr);
  const AtaChannel::State before = ide0.state();
  command(ata::kCommandIdentifyDevice);
  put(ata::kSectorCount, 5);
  bus.write(kControlPort, Width::byte, ata::kControlSoftReset);
  bus.write(kControlPort, Width::byte, 0);
  // With no drive attached, every register reads 0xFF and a dword data read all ones, and the
  // writes above leave the drives' state unchanged.
  EXPECT_EQ(task_file(), std::vector<std::uint32_t>(7, 0xFF));
  EXPECT_EQ(bus.read(kDataPort, Width::dword), 0xFFFFFFFFu);
  EXPECT_EQ(alt_status(), 0xFFu);
  EXPECT_EQ(ide0.state().drives, before.drives);

  // Only drive indices 0 and 1 are accepted; 2 and -1 both throw invalid_argument.
  EXPECT_THROW(ide0.attach(2, kConner), std::invalid_argument);
  EXPECT_THROW(ide0.attach(-1, kConner), std::invalid_argument);
}

}  // namespace
}  // namespace korlix::machine
