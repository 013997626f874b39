// One rule for every port number korlix reads: the base is written out,
// nothing is guessed.
#include <korlix/base/port_number.h>

#include <gtest/gtest.h>

#include <optional>

namespace korlix::base {
namespace {

TEST(PortNumber, TakesHexWithItsBaseWrittenOutAndRefusesWhatCouldBeEitherBase) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  } const cases[] = {
      {"0x378", 0x378},
      {"0X3f8", 0x3F8},
      {"378h", 0x378},
      {"3F8H", 0x3F8},
      {"0h", 0},
      {"0xFFFF", 0xFFFF},
      {"FFFFh", 0xFFFF},
      {"0", 0},  // a single digit is the same in every base
      {"9", 9},
      // Two readings, so neither: "100" is 0x64 (the 8042) or 0x100.
      {"100", std::nullopt},
      {"378", std::nullopt},
      {"10", std::nullopt},
      {"3f8", std::nullopt},
      // Not numbers, or past the last port.
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"h", std::nullopt},
      {"0x10000", std::nullopt},
      {"10000h", std::nullopt},
      {"0x-1", std::nullopt},
      {"-1", std::nullopt},
      {"0x+1", std::nullopt},
      {" 0x378", std::nullopt},
      {"0x378 ", std::nullopt},
      {"0x378h", std::nullopt},
      {"0x0x1", std::nullopt},
      {"lpt1", std::nullopt},
      {"a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_port_number(c.text), c.port);
  }
}

}  // namespace
}  // namespace korlix::base
