// The journal, the fault plan and the printer's paper are read and changed
// under their owner's lock, and recorded, checked and printed without taking
// it again (the owner's calls hold it already).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/machine/clock.h>
#include <korlix/machine/devices/printer.h>
#include <korlix/machine/fault_plan.h>
#include <korlix/machine/guard.h>
#include <korlix/machine/journal.h>

namespace korlix::machine {
namespace {

// A guard that counts how often it is taken, and checks it is let go.
class CountingGuard final : public Guard {
 public:
  void lock() override {
    ++taken;
    ++held;
  }
  void unlock() noexcept override { --held; }
  int taken = 0;
  int held = 0;
};

template <class T>
struct Use {
  const char* what;
  void (*use)(T&);
};

// Each use takes the guard at least once and lets it go.
template <class T, std::size_t N>
void expect_each_takes(CountingGuard& guard, T& object, const Use<T> (&uses)[N]) {
  for (const Use<T>& u : uses) {
    SCOPED_TRACE(u.what);
    const int before = guard.taken;
    u.use(object);
    EXPECT_GT(guard.taken, before);
    EXPECT_EQ(guard.held, 0);
  }
}

TEST(Guard, EveryReaderOfTheJournalTakesItAndRecordingDoesNot) {
  VirtualClock clock;
  Journal journal(clock);
  CountingGuard guard;
  journal.guard_with(&guard);
  journal.record(Source::device, "lpt1.byte", "0x41", "printed");
  journal.record_in_place(Source::bus, [](JournalRecord& r) { r.name = "in"; });
  EXPECT_EQ(guard.taken, 0) << "the recorder holds the owner's lock already";

  const Use<Journal> readers[] = {
      {"entries", [](Journal& j) { (void)j.entries(); }},
      {"entries_of", [](Journal& j) { (void)j.entries_of("lpt1.byte"); }},
      {"count by call", [](Journal& j) { (void)j.count("lpt1.byte"); }},
      {"count by source", [](Journal& j) { (void)j.count(Source::bus); }},
      {"since", [](Journal& j) { (void)j.since(0); }},
      {"last_sequence", [](Journal& j) { (void)j.last_sequence(); }},
      {"size", [](Journal& j) { (void)j.size(); }},
      {"dropped", [](Journal& j) { (void)j.dropped(); }},
      {"tell_pending", [](Journal& j) { j.tell_pending(); }},
      {"subscribe and unsubscribe", [](Journal& j) { j.unsubscribe(j.subscribe([](const JournalEntry&) {})); }},
      {"clear", [](Journal& j) { j.clear(); }},
  };
  expect_each_takes(guard, journal, readers);
}

TEST(Guard, EveryRuleAndReadingOfTheFaultPlanTakesItAndCheckingDoesNot) {
  FaultPlan plan;
  CountingGuard guard;
  plan.guard_with(&guard);
  (void)plan.check_platform_call("CreateFileA");
  (void)plan.check_driver_request("map");
  EXPECT_EQ(guard.taken, 0) << "checks run inside the owner's calls";

  const Use<FaultPlan> uses[] = {
      {"fail_next", [](FaultPlan& p) { p.fail_next("CreateFileA", 5); }},
      {"fail_nth", [](FaultPlan& p) { p.fail_nth("CreateFileA", 2, 5); }},
      {"fail_always", [](FaultPlan& p) { p.fail_always("driver.*", 31); }},
      {"injected", [](FaultPlan& p) { (void)p.injected(); }},
      {"platform_calls_checked", [](FaultPlan& p) { (void)p.platform_calls_checked(); }},
      {"driver_requests_checked", [](FaultPlan& p) { (void)p.driver_requests_checked(); }},
      {"remember_calls", [](FaultPlan& p) { p.remember_calls(true); }},
      {"remembered", [](FaultPlan& p) { (void)p.remembered(); }},
      {"empty", [](FaultPlan& p) { (void)p.empty(); }},
      {"clear", [](FaultPlan& p) { p.clear(); }},
  };
  expect_each_takes(guard, plan, uses);
}

TEST(Guard, ThePapersReadersTakeItAndPrintingDoesNot) {
  VirtualClock clock;
  Printer printer(clock);
  CountingGuard guard;
  printer.guard_with(&guard);
  // A byte strobed in and taken, as the port tells the printer.
  ParallelOutputs pins;
  pins.data = 'K';
  printer.outputs_changed(pins, clock.now_us());
  pins.strobe = false;
  printer.outputs_changed(pins, clock.now_us());
  pins.strobe = true;
  clock.advance_us(1);
  printer.outputs_changed(pins, clock.now_us());
  clock.advance_us(1000);
  (void)printer.inputs(clock.now_us());
  ASSERT_EQ(printer.printed(), std::vector<std::uint8_t>{'K'});
  EXPECT_EQ(guard.taken, 0) << "printing runs inside the owner's calls";

  const std::string file = ::testing::TempDir() + "guarded_paper.txt";
  const Use<Printer> readers[] = {
      {"read_printed",
       [](Printer& p) {
         p.read_printed([](const std::vector<std::uint8_t>& paper) { EXPECT_EQ(paper, std::vector<std::uint8_t>{'K'}); });
       }},
      {"write_printed", [](Printer& p) { EXPECT_TRUE(p.write_printed(::testing::TempDir() + "guarded_paper.txt")); }},
  };
  expect_each_takes(guard, printer, readers);
  std::remove(file.c_str());
}

// On the emulated platform the guard is the platform's lock: a reader on
// another thread waits for a platform call that is half-way through its
// entries, and then sees them all.
TEST(Guard, AReaderOnAnotherThreadWaitsForTheCallInProgress) {
  emulated::EmulatedPlatform pc;
  std::thread reader;
  std::atomic<bool> reading{false};
  std::atomic<bool> read{false};
  std::size_t seen = 0;
  std::uint64_t last_inside = 0;
  bool started = false;
  const int sink = pc.journal().subscribe([&](const JournalEntry&) {
    if (started) return;
    started = true;
    reader = std::thread([&] {
      reading = true;
      seen = pc.journal().since(0).size();
      read = true;
    });
    while (!reading) std::this_thread::yield();
    // The reader is at its read; the call goes on recording meanwhile.
    for (int i = 0; i < 3; ++i) pc.journal().record(Source::device, "step", std::to_string(i), "");
    last_inside = pc.journal().last_sequence();
    EXPECT_FALSE(read) << "the reader got in while the call was half-way through";
  });
  (void)pc.GetVersion();
  ASSERT_TRUE(reader.joinable());
  reader.join();
  pc.journal().unsubscribe(sink);
  EXPECT_EQ(seen, last_inside);
}

}  // namespace
}  // namespace korlix::machine
