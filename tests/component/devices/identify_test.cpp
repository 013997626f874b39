// Disk identification end to end: the component, the driver and the
// emulated ATA disks; and a program identifying the drive itself through
// the ATA registers with the component's port operations.

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include <Port_32.h>

#include "fixture.h"

namespace korlix::testing {
namespace {

using Port_32::THDDInfo;

machine::AtaDiskModel disk_named(const char* model) {
  machine::AtaDiskModel d = emulated::default_disk();
  d.model = model;
  return d;
}

class Identify : public ::testing::Test {
 protected:
  explicit Identify(emulated::MachineConfig config = emulated::default_machine())
      : machine_(config), korlix_(std::make_unique<Port_32::TKorlix>(nullptr)) {
    EXPECT_TRUE(korlix_->OpenDriver());
  }
  std::string model(Port_32::Byte index, bool plain) {
    THDDInfo info{};
    korlix_->GetHDDInfo(index, plain, info);
    std::string text(info.Model.view());
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  TestMachine machine_;
  std::unique_ptr<Port_32::TKorlix> korlix_;
};

TEST_F(Identify, TheDefaultDisk) {
  THDDInfo info{};
  korlix_->GetHDDInfo(0, true, info);
  EXPECT_EQ(info.Model.view(), "KORLIX EMULATED ATA DISK                ");
  EXPECT_EQ(info.SerialNumber.view(), "KX0000000001        ");
  EXPECT_EQ(info.Revision.view(), "1.00    ");
  EXPECT_FALSE(info.NoDoubleWordIO);
  EXPECT_EQ(info.BufferType, 3);
  EXPECT_EQ(+info.BufferSize, 256u * 512u);  // a copy: the packed field is not aligned for a reference
  EXPECT_EQ(info.ECCBytes, 4);
  EXPECT_EQ(info.MaxMultipleSectors, 0x8010);
  EXPECT_EQ(info.Cylinders, 1024);
  EXPECT_EQ(info.Heads, 16);
  EXPECT_EQ(info.SectorsPerTrack, 63);
}

class IdentifyPositions : public Identify {
 protected:
  static emulated::MachineConfig two_disks() {
    emulated::MachineConfig config = emulated::default_machine();
    config.devices.disks = {std::nullopt, disk_named("PRIMARY SLAVE"), std::nullopt, disk_named("SECONDARY SLAVE")};
    return config;
  }
  IdentifyPositions() : Identify(two_disks()) {}
};

TEST_F(IdentifyPositions, PlainIndexIsThePositionOtherwiseTheCountOfDrivesPresent) {
  struct Case {
    Port_32::Byte index;
    bool plain;
    std::string model;  // empty: the drive answered nothing
  };
  const Case cases[] = {{0, true, ""},
                        {1, true, "PRIMARY SLAVE"},
                        {2, true, ""},
                        {3, true, "SECONDARY SLAVE"},
                        {4, true, ""},
                        {0, false, "PRIMARY SLAVE"},
                        {1, false, "SECONDARY SLAVE"},
                        {2, false, ""},
                        {255, false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + (c.plain ? " plain" : " counted"));
    const std::string got = model(c.index, c.plain);
    if (c.model.empty()) {
      EXPECT_EQ(got, std::string(40, '\0'));
    } else {
      EXPECT_EQ(got, c.model);
    }
  }
}

// What a program can do with the port operations alone: select the master,
// send IDENTIFY DEVICE, wait for the data, read 256 words in one run.
std::array<std::uint16_t, 256> identify_by_hand(Port_32::TKorlix& k) {
  k.SetPortB(0x1F6, 0xA0);
  k.SetPortB(0x1F7, 0xEC);
  for (int polls = 0; polls < 1000 && (k.GetPortB(0x1F7) & 0x88) != 0x08; ++polls) {
  }
  std::array<std::uint16_t, 256> words{};
  k.ReadPortWFIFO(0x1F0, 256, words.data());
  return words;
}

TEST_F(Identify, AProgramCanIdentifyTheDriveThroughTheRegisters) {
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "driver");
    korlix_->SetHardAccess(!direct);
    const auto words = identify_by_hand(*korlix_);
    EXPECT_EQ(words[1], 1024);
    EXPECT_EQ(words[3], 16);
    EXPECT_EQ(words[6], 63);
    EXPECT_EQ(words[27], ('K' << 8) | 'O');  // the first character in the high byte
    EXPECT_EQ(words[47], 0x8010);
    EXPECT_EQ(korlix_->GetPortB(0x1F7) & 0x08, 0);  // all data taken
  }
}

}  // namespace
}  // namespace korlix::testing
