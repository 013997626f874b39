// Port command lists: one request for a whole list, executed by the driver,
// results in the caller's list.

#include <vector>

#include "port_test_support.h"

namespace korlix::testing {
namespace {

using Port_32::TPortCommand;
using namespace Port_32;  // the pc... command codes

TEST(PortControl, ListRunsInOneRequestAndReportsPerElement) {
  OpenLink link;
  TKorlix& k = *link.korlix;
  std::vector<TPortCommand> list = {
      {pcWrite, 0x41, 0x300},     {pcWrite, 0x42, 0x300},    {pcRead, 0, 0x304},
      {pcRead, 0, 0x300},         {pcWaitClear, 0x01, 0x306}, {pcSetBits, 0x81, 0x307},
      {pcClearBits, 0x01, 0x307}, {pcDelay, 0, 250},          {pcNop, 0, 0},
  };
  const auto before = link.machine.journal().last_sequence();
  const auto t0 = link.machine.now_us();
  k.PortControl(list.data(), static_cast<Word>(list.size()));
  ASSERT_EQ(link.requests_since(before).size(), 1u);
  EXPECT_NE(link.requests_since(before)[0].args().find("[KORLIXHW 10: port control], in 36, out 36"),
            std::string::npos);
  for (const TPortCommand& c : list) EXPECT_EQ(c.Command & ~pcCodeMask, pcDone);
  EXPECT_EQ(list[2].Value, 2);     // two bytes waiting
  EXPECT_EQ(list[3].Value, 0x41);  // first in, first out
  EXPECT_EQ(list[5].Value, 0x81);
  EXPECT_EQ(list[6].Value, 0x80);
  EXPECT_GE(link.machine.now_us() - t0, 250u);
  EXPECT_EQ(link.fifo().contents(), (std::vector<std::uint8_t>{0x42}));
}

TEST(PortControl, TimedOutWaitSkipsTheRest) {
  OpenLink link;
  std::vector<TPortCommand> list = {
      {pcWaitSet, 0x02, 0x306},  // FIFO full: never on an empty card
      {pcWrite, 0x99, 0x300},
      {pcRead, 0, 0x304},
  };
  const auto t0 = link.machine.now_us();
  link.korlix->PortControl(list.data(), 3);
  EXPECT_EQ(list[0].Command, pcWaitSet | pcDone | pcTimeout);
  EXPECT_EQ(list[0].Value, 0x01);  // the last status read: empty
  EXPECT_EQ(list[1].Command, pcWrite | pcSkipped);
  EXPECT_EQ(list[2].Command, pcRead | pcSkipped);
  EXPECT_EQ(link.fifo().size(), 0u);
  EXPECT_GE(link.machine.now_us() - t0, 10000u);
}

// No list holds the driver (and the machine) for long: waits and delays
// together get 100 ms, whatever the list asks. What does not fit comes back
// with pcTimeout alone, the rest skipped, the machine's time bounded.
TEST(PortControl, ListTimeIsBounded) {
  constexpr std::uint64_t kLimitUs = 100'000;
  struct Case {
    const char* what;
    std::vector<TPortCommand> list;
    std::size_t stopped_at;   // the element that did not fit
    Byte stop_flags;          // and how it came back
  };
  const auto delays = [](std::size_t n, Word us) { return std::vector<TPortCommand>(n, {pcDelay, 0, us}); };
  std::vector<TPortCommand> cut_wait = delays(1, 60'000);
  cut_wait.push_back({pcDelay, 0, 35'000});
  cut_wait.push_back({pcWaitSet, 0x02, 0x306});  // never: the card is empty
  cut_wait.push_back({pcWrite, 1, 0x300});
  std::vector<TPortCommand> spent_then_wait = delays(2, 50'000);
  spent_then_wait.push_back({pcWaitClear, 0x02, 0x306});  // would be met at once
  const Case cases[] = {
      {"50 delays of 65535 us", delays(50, 65535), 1, pcTimeout},
      {"the longest list of the longest delays", delays(65535, 65535), 1, pcTimeout},
      {"a wait cut short by what is left", cut_wait, 2, pcTimeout},
      {"a wait with nothing left", spent_then_wait, 2, pcTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenLink link;
    std::vector<TPortCommand> list = c.list;
    const auto t0 = link.machine.now_us();
    link.korlix->PortControl(list.data(), static_cast<Word>(list.size()));
    EXPECT_LE(link.machine.now_us() - t0, kLimitUs + 1000);
    for (std::size_t i = 0; i < c.stopped_at; ++i) EXPECT_EQ(list[i].Command & ~pcCodeMask, pcDone) << i;
    EXPECT_EQ(list[c.stopped_at].Command & ~pcCodeMask, c.stop_flags);
    for (std::size_t i = c.stopped_at + 1; i < list.size(); ++i) {
      ASSERT_EQ(list[i].Command & ~pcCodeMask, pcSkipped) << i;
    }
    EXPECT_EQ(link.fifo().size(), 0u);
  }
}

// Sent again from where it stopped, the list goes on: a delay, and a wait
// the limit cut short, which comes back with its mask, not the last byte it
// read (sent again, that byte would be a different wait).
TEST(PortControl, AListThatRanOutOfTimeGoesOnWhenSentAgainFromThere) {
  OpenLink link;
  std::vector<TPortCommand> list = {{pcDelay, 0, 60'000}, {pcDelay, 0, 60'000}, {pcWrite, 0x5A, 0x300}};
  link.korlix->PortControl(list.data(), 3);
  ASSERT_EQ(list[1].Command, pcDelay | pcTimeout);
  link.korlix->PortControl(&list[1], 2);
  EXPECT_EQ(list[1].Command, pcDelay | pcDone);
  EXPECT_EQ(list[2].Command, pcWrite | pcDone);
  EXPECT_EQ(link.fifo().contents(), (std::vector<std::uint8_t>{0x5A}));

  // A wait for a full FIFO (status bit 0x02), which one byte never makes:
  // the status reads 0x00 meanwhile, and the wait keeps its mask 0x02.
  std::vector<TPortCommand> waits = {{pcDelay, 0, 65'000}, {pcDelay, 0, 30'000}, {pcWaitSet, 0x02, 0x306}};
  link.korlix->PortControl(waits.data(), 3);
  ASSERT_EQ(waits[2].Command, pcWaitSet | pcTimeout);
  EXPECT_EQ(waits[2].Value, 0x02) << "the mask, kept";
  // Sent again, it is the same wait, with its own full time now.
  link.korlix->PortControl(&waits[2], 1);
  EXPECT_EQ(waits[2].Command, pcWaitSet | pcDone | pcTimeout);
  EXPECT_EQ(waits[2].Value, 0x00) << "the last status read";
}

TEST(PortControl, UnknownCommandStopsTheList) {
  OpenLink link;
  std::vector<TPortCommand> list = {{0x0E, 0, 0x300}, {pcWrite, 1, 0x300}};
  link.korlix->PortControl(list.data(), 2);
  EXPECT_EQ(list[0].Command, 0x0E | pcInvalid);
  EXPECT_EQ(list[1].Command, pcWrite | pcSkipped);
  // Sent again as it came back: the old flags are ignored.
  list[0] = {pcNop, 0, 0};
  link.korlix->PortControl(list.data(), 2);
  EXPECT_EQ(list[1].Command, pcWrite | pcDone);
  EXPECT_EQ(link.fifo().size(), 1u);
}

TEST(PortControl, CountZeroStillSendsTheRequest) {
  OpenLink link;
  const auto before = link.machine.journal().last_sequence();
  link.korlix->PortControl(nullptr, 0);
  const auto requests = link.requests_since(before);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].args().find("in 0, out 0"), std::string::npos);
}

TEST(PortControl, AlwaysThroughTheDriver) {
  OpenLink link;
  link.use(Path::direct);
  TPortCommand write{pcWrite, 7, 0x300};
  const auto before = link.machine.journal().last_sequence();
  link.korlix->PortControl(&write, 1);
  EXPECT_EQ(link.requests_since(before).size(), 1u);
  EXPECT_EQ(write.Command, pcWrite | pcDone);
}

TEST(PortControl, LargestListIsSizedWithoutOverflow) {
  OpenLink link;
  std::vector<TPortCommand> list(65535, TPortCommand{pcNop, 0, 0});
  const auto before = link.machine.journal().last_sequence();
  link.korlix->PortControl(list.data(), 65535);
  EXPECT_NE(link.requests_since(before)[0].args().find("in 262140, out 262140"), std::string::npos);
  EXPECT_EQ(list.back().Command, pcDone);
}

TEST(PortControl, ClosedLinkLeavesTheListAlone) {
  OpenLink link;
  link.korlix->CloseDriver();
  TPortCommand c{pcWrite, 7, 0x300};
  link.korlix->PortControl(&c, 1);
  EXPECT_EQ(c.Command, pcWrite);
  EXPECT_EQ(link.fifo().size(), 0u);
}

TEST(PortControl, CodesAgreeWithTheDriver) {
  namespace cmd = korlixhw::command;
  EXPECT_EQ(pcRead, cmd::kRead);
  EXPECT_EQ(pcWrite, cmd::kWrite);
  EXPECT_EQ(pcSetBits, cmd::kSetBits);
  EXPECT_EQ(pcClearBits, cmd::kClearBits);
  EXPECT_EQ(pcWaitSet, cmd::kWaitSet);
  EXPECT_EQ(pcWaitClear, cmd::kWaitClear);
  EXPECT_EQ(pcDelay, cmd::kDelay);
  EXPECT_EQ(pcDone, cmd::kDone);
  EXPECT_EQ(pcTimeout, cmd::kTimeout);
  EXPECT_EQ(pcSkipped, cmd::kSkipped);
  EXPECT_EQ(pcInvalid, cmd::kInvalid);
}

}  // namespace
}  // namespace korlix::testing
