/*
 * Checks trim_padding and visible_text from text_dump.h, and progress_text, against exact expected
 * strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "progress_text.h"
#include "text_dump.h"

namespace korlix::cli {
namespace {

using namespace std::string_view_literals;

// The identify texts as hdparm shows them: the padding at either end goes,
// what lies between stays as it is.
TEST(IdentifyText, TrimsThePaddingAndNothingElse) {
  const struct {
    std::string_view text;
    std::string_view plain;
  } cases[] = {
      {"KORLIX EMULATED ATA DISK                ", "KORLIX EMULATED ATA DISK"},
      {"        KX01", "KX01"},
      {"A  B\0\0"sv, "A  B"},
      {"\0 A\0B \0"sv, "A\0B"sv},
      {"                ", ""},
      {"\0\0\0\0"sv, ""},
      {"", ""},
      {"X", "X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(visible_text(c.text));
    EXPECT_EQ(trim_padding(c.text), c.plain);
  }
  // With false, visible_text replaces only the NUL and leaves spaces as they are. By default it
  // replaces the spaces too.
  EXPECT_EQ(visible_text("A B\0 "sv, false), "A B\xE2\x90\x80 ");
  EXPECT_EQ(visible_text("A B\0 "sv), "A\xC2\xB7" "B\xE2\x90\x80\xC2\xB7");
}

TEST(ProgressText, BytesPercentageAndRate) {
  const struct {
    std::size_t sent, total;
    double seconds;
    std::string_view text;
  } cases[] = {
      {0, 4096, 0.0, "0 of 4096 bytes (0%)"},
      {1536, 4096, 1.0, "1536 of 4096 bytes (37%), 1.5 KiB/s"},
      {4096, 4096, 2.0, "4096 of 4096 bytes (100%), 2.0 KiB/s"},
      {500, 1000, 1.0, "500 of 1000 bytes (50%), 500.0 B/s"},
      {3u << 20, 6u << 20, 0.5, "3145728 of 6291456 bytes (50%), 6.0 MiB/s"},
      {999, 1000, 1.0, "999 of 1000 bytes (99%), 999.0 B/s"},
      {0, 0, 1.0, "0 of 0 bytes (100%), 0.0 B/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_text(c.sent, c.total, c.seconds), c.text);
}

}  // namespace
}  // namespace korlix::cli
