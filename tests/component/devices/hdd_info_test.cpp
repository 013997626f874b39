// GetHDDInfo (edition B): the request value, and decoding exactly what the
// drive's block holds.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <Port_32.h>

#include "fixture.h"
#include "identify_answer.h"

namespace korlix::testing {
namespace {

using Port_32::THDDInfo;

class HddInfo : public ::testing::Test {
 protected:
  // Members are built in declaration order: the answer comes from the machine's platform, use_
  // takes the answer, and only then is the TKorlix made and opened, so its requests reach answer_.
  HddInfo() : answer_(machine_.platform()), use_(answer_), korlix_(std::make_unique<Port_32::TKorlix>(nullptr)) {
    EXPECT_TRUE(korlix_->OpenDriver());
  }
  THDDInfo read(Port_32::Byte index = 0, bool plain = true) {
    THDDInfo info;
    // Any byte that GetHDDInfo does not write stays 0xA5, so the tests that check every field also
    // show that each byte was set.
    std::memset(&info, 0xA5, sizeof info);
    korlix_->GetHDDInfo(index, plain, info);
    return info;
  }

  TestMachine machine_;
  IdentifyAnswer answer_;
  platform::ScopedBackend use_;
  std::unique_ptr<Port_32::TKorlix> korlix_;
};

TEST_F(HddInfo, RequestValues) {
  struct Case {
    Port_32::Byte index;
    bool plain;
    std::uint32_t value;
  };
  // A plain request sends the index unchanged; any other request sends 256 plus the index: 3 gives
  // 259, 255 gives 511, 0 gives 256. Each request sends 4 bytes and expects 512 back.
  const Case cases[] = {{0, true, 0}, {3, false, 259}, {255, false, 511}, {255, true, 255}, {0, false, 256}};
  answer_.set_word(0, 0);
  for (const Case& c : cases) {
    read(c.index, c.plain);
    ASSERT_FALSE(answer_.requests.empty());
    EXPECT_EQ(answer_.requests.back().value, c.value);
    EXPECT_EQ(answer_.requests.back().in_size, 4u);
    EXPECT_EQ(answer_.requests.back().out_size, 512u);
  }
}

TEST_F(HddInfo, TextsKeepTheDrivesByteOrderPaddingAndNuls) {
  answer_.set_text(27, "AB");           // high byte first: A then B
  answer_.set_word(28, 'Z' << 8);       // Z then a NUL, kept inside the text
  answer_.set_text(29, "  ");
  // The serial number is 20 bytes from word 10 and the revision 8 bytes from word 23; their
  // trailing spaces are kept as the drive gave them.
  answer_.set_text(10, "SN12345678          ");
  answer_.set_text(23, "1.0     ");
  const THDDInfo info = read();
  ASSERT_EQ(info.Model.Length, 40);
  EXPECT_EQ(info.Model.view().substr(0, 6), std::string_view("ABZ\0  ", 6));
  EXPECT_EQ(info.Model.view().substr(6), std::string(34, '\0'));  // words never written: NULs
  EXPECT_EQ(info.SerialNumber.Length, 20);
  EXPECT_EQ(info.SerialNumber.view(), "SN12345678          ");
  EXPECT_EQ(info.Revision.Length, 8);
  EXPECT_EQ(info.Revision.view(), "1.0     ");
}

TEST_F(HddInfo, NumbersTakeTheirWholeWords) {
  struct Case {
    const char* name;
    unsigned word;
    std::uint16_t value;
    bool (*check)(const THDDInfo&);
  };
  // Word 48 counts whole: 256 has bit 0 clear, yet it still means double-word IO. Word 21 counts
  // 512-byte sectors: 65535 gives 33553920 and 256 gives 131072. Word 47 keeps bit 15: 32784 is
  // 0x8010.
  const Case cases[] = {
      {"word 48 zero", 48, 0, [](const THDDInfo& i) { return i.NoDoubleWordIO; }},
      {"word 48 one", 48, 1, [](const THDDInfo& i) { return !i.NoDoubleWordIO; }},
      {"word 48 256", 48, 256, [](const THDDInfo& i) { return !i.NoDoubleWordIO; }},
      {"buffer 65535 sectors", 21, 65535, [](const THDDInfo& i) { return i.BufferSize == 33553920u; }},
      {"buffer 256 sectors", 21, 256, [](const THDDInfo& i) { return i.BufferSize == 131072u; }},
      {"word 47 with bit 15", 47, 32784, [](const THDDInfo& i) { return i.MaxMultipleSectors == 32784; }},
      {"cylinders", 1, 0xFFFF, [](const THDDInfo& i) { return i.Cylinders == 0xFFFF; }},
      {"heads", 3, 16, [](const THDDInfo& i) { return i.Heads == 16; }},
      {"sectors", 6, 63, [](const THDDInfo& i) { return i.SectorsPerTrack == 63; }},
      {"buffer type", 20, 3, [](const THDDInfo& i) { return i.BufferType == 3; }},
      {"ecc bytes", 22, 4, [](const THDDInfo& i) { return i.ECCBytes == 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an all-zero block, so only the word under test is set.
    answer_.answer.emplace();
    answer_.answer->fill(0);
    answer_.set_word(c.word, c.value);
    EXPECT_TRUE(c.check(read()));
  }
}

TEST_F(HddInfo, FailedRequestGivesTheFullyDefinedEmptyRecord) {
  // With no answer the request fails. The record still comes back defined: full-length texts of
  // NULs, NoDoubleWordIO true and every number 0, none of the 0xA5 fill left.
  answer_.answer.reset();
  const THDDInfo info = read(7);
  EXPECT_EQ(info.Model.Length, 40);
  EXPECT_EQ(info.Model.view(), std::string(40, '\0'));
  EXPECT_EQ(info.SerialNumber.view(), std::string(20, '\0'));
  EXPECT_EQ(info.Revision.view(), std::string(8, '\0'));
  EXPECT_TRUE(info.NoDoubleWordIO);
  EXPECT_EQ(info.BufferType, 0);
  EXPECT_EQ(+info.BufferSize, 0u);  // a copy: the packed field is not aligned for a reference
  EXPECT_EQ(info.ECCBytes, 0);
  EXPECT_EQ(info.MaxMultipleSectors, 0);
  EXPECT_EQ(info.Cylinders, 0);
  EXPECT_EQ(info.Heads, 0);
  EXPECT_EQ(info.SectorsPerTrack, 0);
}

TEST_F(HddInfo, ClosedLinkLeavesTheRecordByteForByte) {
  korlix_->CloseDriver();
  THDDInfo info;
  // The record is filled with 0x5C, and every byte must still hold it afterwards; no request
  // reaches the answer either.
  std::memset(&info, 0x5C, sizeof info);
  korlix_->GetHDDInfo(0, true, info);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
  for (std::size_t i = 0; i < sizeof info; ++i) ASSERT_EQ(bytes[i], 0x5C) << i;
  EXPECT_TRUE(answer_.requests.empty());
}

}  // namespace
}  // namespace korlix::testing
