// The journal as a record: a bounded ring that keeps the latest entries in
// order, sequence numbers that survive wraps and clears, and entries that
// cannot be kept while quiet counted rather than lost silently.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <korlix/machine/clock.h>
#include <korlix/machine/journal.h>

namespace korlix::machine {
namespace {

std::vector<std::string> calls(const std::vector<JournalEntry>& entries) {
  std::vector<std::string> names;
  for (const JournalEntry& e : entries) names.push_back(e.call());
  return names;
}

void record_calls(Journal& journal, int first, int last) {
  for (int n = first; n <= last; ++n) journal.record(Source::platform, "c" + std::to_string(n), "", "");
}

// An entry as numbers, formatted when read: what a device records on every
// port access.
void format_numbers(const JournalEntry& entry, JournalText& text) {
  text.call = "n" + std::to_string(entry.values[0]);
}

Journal::Numbers numbers(std::uint64_t n) {
  Journal::Numbers numbers{};
  numbers.format = format_numbers;
  numbers.name = "numbers";
  numbers.values[0] = n;
  return numbers;
}

class SmallJournal : public ::testing::Test {
 protected:
  VirtualClock clock_;
  Journal journal_{clock_, 4};
};

TEST_F(SmallJournal, AWrappedRingKeepsTheLatestEntriesOldestFirst) {
  record_calls(journal_, 1, 6);
  EXPECT_EQ(journal_.size(), 4u);
  EXPECT_EQ(calls(journal_.entries()), (std::vector<std::string>{"c3", "c4", "c5", "c6"}));
  EXPECT_EQ(journal_.last_sequence(), 6u);
  EXPECT_EQ(journal_.entries().front().sequence, 3u);
}

TEST_F(SmallJournal, SinceGivesWhatCameAfterAMarkAcrossAWrap) {
  record_calls(journal_, 1, 3);
  const std::uint64_t mark = journal_.last_sequence();
  record_calls(journal_, 4, 7);  // the ring has wrapped past the mark
  EXPECT_EQ(calls(journal_.since(mark)), (std::vector<std::string>{"c4", "c5", "c6", "c7"}));
  // A mark older than anything kept gives all that is kept, not more.
  EXPECT_EQ(calls(journal_.since(0)), (std::vector<std::string>{"c4", "c5", "c6", "c7"}));
  EXPECT_TRUE(journal_.since(journal_.last_sequence()).empty());
}

TEST_F(SmallJournal, ClearEmptiesTheRingButSequenceNumbersGoOn) {
  record_calls(journal_, 1, 5);
  const std::uint64_t before = journal_.last_sequence();
  journal_.clear();
  EXPECT_EQ(journal_.size(), 0u);
  EXPECT_TRUE(journal_.entries().empty());
  record_calls(journal_, 6, 6);
  EXPECT_EQ(journal_.last_sequence(), before + 1);
  EXPECT_EQ(calls(journal_.since(before)), (std::vector<std::string>{"c6"}));
}

TEST_F(SmallJournal, WhileQuietTextIsDroppedAndCountedButNumbersAreKept) {
  std::vector<std::string> heard;
  journal_.subscribe([&](const JournalEntry& e) { heard.push_back(e.call()); });
  {
    Journal::Quiet quiet(journal_);
    EXPECT_FALSE(journal_.takes_text());
    journal_.record(Source::platform, "text", "", "");
    journal_.record(Source::device, numbers(7));
    EXPECT_TRUE(heard.empty()) << "no sink runs while quiet";
  }
  EXPECT_EQ(journal_.dropped(), 1u);
  EXPECT_EQ(calls(journal_.entries()), (std::vector<std::string>{"n7"}));
  journal_.tell_pending();
  EXPECT_EQ(heard, (std::vector<std::string>{"n7"}));
}

// A call's closing entry (the platform call's own, after what the driver
// recorded for it) takes the time of the call's last entry rather than
// reading the clock again; a call that recorded nothing reads the clock.
TEST(JournalStamps, AClosingEntryTakesTheTimeOfItsCallsLastEntry) {
  VirtualClock clock;
  Journal journal(clock);
  const auto closing = [&](std::uint64_t since) {
    journal.record_closing_in_place(Source::platform, since, [](JournalRecord& r) { r.format = format_numbers; });
    return journal.entries().back().time_us;
  };
  clock.advance_us(5);
  const std::uint64_t before_call = journal.last_sequence_held();
  journal.record(Source::driver, numbers(1));  // the driver's entry, at 5
  clock.advance_us(4);                         // what a real clock moves on by meanwhile
  EXPECT_EQ(closing(before_call), 5u);
  const std::uint64_t before_quiet_call = journal.last_sequence_held();
  EXPECT_EQ(closing(before_quiet_call), 9u);
  EXPECT_EQ(journal.last_sequence(), 3u);
}

TEST(JournalBound, AMachinesJournalIsBoundedByDefaultAndUnboundedOnlyOnRequest) {
  VirtualClock clock;
  Journal bounded(clock);
  EXPECT_EQ(bounded.capacity(), Journal::kDefaultCapacity);
  for (std::uint64_t n = 0; n < Journal::kDefaultCapacity + 10; ++n) bounded.record(Source::device, numbers(n));
  EXPECT_EQ(bounded.size(), Journal::kDefaultCapacity);
  EXPECT_EQ(bounded.entries().front().call(), "n10");

  Journal unbounded(clock, Journal::kUnbounded);
  for (std::uint64_t n = 0; n < Journal::kDefaultCapacity + 10; ++n) unbounded.record(Source::device, numbers(n));
  EXPECT_EQ(unbounded.size(), Journal::kDefaultCapacity + 10);
  EXPECT_EQ(unbounded.entries().front().call(), "n0");
}

}  // namespace
}  // namespace korlix::machine
