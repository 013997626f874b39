// Port instructions made inside a signal handler: on real hardware an IN or
// OUT is safe anywhere, and the direct path must be too. The trap performs
// them without allocating (the handler may have interrupted malloc), tells
// the journal's sinks later, and never re-enters a platform call that the
// signal interrupted on the same thread. A REP INS or OUTS on a buffer the
// process may not touch reaches the program's own fault handler as an
// ordinary fault at the instruction.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <Port_32.h>
#include <korlix/emulated/emulated_platform.h>
#include <korlix/platform/port_instructions.h>

#include "counting_new.h"
#include "crash_status.h"
#include "sanitizers.h"

namespace korlix::platform::port {
namespace {

namespace counting_new = korlix::testing::counting_new;

constexpr std::uint16_t kFifoData = 0x300;
constexpr std::uint16_t kScratch = 0x307;

// A SIGALRM every interval for the scope, back to how it was after. Each
// alarm is armed anew when the handler is done with the last (rearm(), from
// the handler), so that the program runs between two however slow the
// handler is: a repeating timer whose interval a slow machine's handler
// outlasts (an emulated 32-bit one, say) fires again the moment the handler
// returns, and the program never gets on.
class AlarmTimer {
 public:
  AlarmTimer(void (*handler)(int), long interval_us) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &previous_);
    interval_us_ = interval_us;
    armed_ = true;
    rearm();
  }
  ~AlarmTimer() {
    armed_ = false;  // first: a handler running now arms nothing more
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous_, nullptr);
  }
  AlarmTimer(const AlarmTimer&) = delete;
  AlarmTimer& operator=(const AlarmTimer&) = delete;

  // setitimer may be called in a signal handler.
  static void rearm() {
    if (!armed_) return;
    itimerval once{{0, 0}, {0, interval_us_}};
    setitimer(ITIMER_REAL, &once, nullptr);
  }

 private:
  static inline volatile std::sig_atomic_t armed_ = false;
  static inline long interval_us_ = 0;
  struct sigaction previous_ {};
};

// What the SIGALRM handler works with: set up before the timer starts.
Port_32::TKorlix* g_korlix = nullptr;
std::atomic<long> g_ticks{0};
std::atomic<long> g_wrong{0};

void on_alarm(int) {
  counting_new::on = true;
  const long tick = g_ticks.load(std::memory_order_relaxed);
  const auto value = static_cast<std::uint8_t>(tick * 7 + 1);
  g_korlix->SetPortB(kScratch, value);
  if (g_korlix->GetPortB(kScratch) != value) g_wrong.fetch_add(1, std::memory_order_relaxed);
  // Through the FIFO and past its end: the read of the empty FIFO is a device
  // event the journal would have put in words.
  g_korlix->SetPortB(kFifoData, value);
  if (g_korlix->GetPortB(kFifoData) != value) g_wrong.fetch_add(1, std::memory_order_relaxed);
  g_korlix->GetPortB(kFifoData);
  // The parallel ports (pin changes logged, the printer's status) and the
  // disk's status register.
  g_korlix->SetPortB(0x278, value);
  if (g_korlix->GetPortB(0x278) != value) g_wrong.fetch_add(1, std::memory_order_relaxed);
  g_korlix->GetPortB(0x379);
  g_korlix->GetPortB(0x1F7);
  // The keyboard answers each reset with two bytes; all but the first wait
  // behind the controller's output buffer, oldest first.
  g_korlix->SetPortB(0x60, 0xFF);
  g_korlix->SetPortB(0x60, 0xFF);
  for (const int answer : {0xFA, 0xAA, 0xFA, 0xAA}) {
    if (g_korlix->GetPortB(0x60) != answer) g_wrong.fetch_add(1, std::memory_order_relaxed);
  }
  g_ticks.fetch_add(1, std::memory_order_relaxed);
  counting_new::on = false;
  AlarmTimer::rearm();
}

// ThreadSanitizer delivers a signal at a point of its own choosing, not
// where the program was, and brings its own operator new: what the first
// two tests are about is not there to test under it.
constexpr const char* kSignalsDeferred = "ThreadSanitizer defers signals to points of its own";

TEST(TrapInSignalHandler, AccessesAreRightAndAllocateNothingWhileTheProgramAllocates) {
  if (korlix::testing::kThreadSanitizer) GTEST_SKIP() << kSignalsDeferred;
  emulated::EmulatedPlatform pc;
  ScopedBackend use(pc);
  // A sink, as korlix --trace has: it hears of the handler's entries later.
  std::atomic<long> told_cpu{0};
  pc.journal().subscribe([&](const machine::JournalEntry& e) {
    if (e.source == machine::Source::cpu) ++told_cpu;
  });
  std::unique_ptr<Port_32::TKorlix> korlix(new Port_32::TKorlix(nullptr));
  ASSERT_TRUE(korlix->OpenDriver());
  korlix->SetHardAccess(false);
  g_korlix = korlix.get();
  g_ticks = 0;
  g_wrong = 0;
  counting_new::count = 0;

  long checked_blocks = 0;
  bool heap_intact = true;
  {
    AlarmTimer alarm(on_alarm, 200);
    // Allocation after allocation, each filled and checked, until the
    // handler has run often enough (bounded, should the timer not fire).
    for (long round = 0; round < 20'000'000 && g_ticks.load() < 300; ++round) {
      const std::size_t size = 16 + static_cast<std::size_t>(round % 997) * 8;
      std::vector<std::uint8_t> block(size, static_cast<std::uint8_t>(round));
      auto spare = std::make_unique<std::uint64_t[]>(static_cast<std::size_t>(1 + round % 31));
      spare[0] = static_cast<std::uint64_t>(round);
      for (std::uint8_t b : block) heap_intact &= b == static_cast<std::uint8_t>(round);
      heap_intact &= spare[0] == static_cast<std::uint64_t>(round);
      ++checked_blocks;
    }
  }
  g_korlix = nullptr;

  ASSERT_GE(g_ticks.load(), 300) << "the timer fired too seldom to tell";
  EXPECT_EQ(g_wrong.load(), 0);
  EXPECT_EQ(counting_new::count.load(), 0);
  EXPECT_TRUE(heap_intact) << checked_blocks << " blocks checked";
  // The journal kept the handler's instructions, and the sink hears of them
  // with the next entry made outside it.
  EXPECT_GT(pc.journal().count(machine::Source::cpu), 0u);
  pc.journal().tell_pending();
  EXPECT_GT(told_cpu.load(), 0);
}

// A signal that arrives while this thread is inside a platform call finds the
// machine in mid-change: the instruction in its handler is refused with a
// word why, not performed on it (nor does the thread wait on itself).
TEST(TrapInSignalHandlerDeath, AnInstructionThatInterruptedItsOwnThreadsCallIsRefused) {
  if (korlix::testing::kThreadSanitizer) GTEST_SKIP() << kSignalsDeferred;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        emulated::EmulatedPlatform pc;
        ScopedBackend use(pc);
        struct sigaction action {};
        action.sa_handler = [](int) { in8(kScratch); };
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        // The sink runs inside the platform call that journals the version.
        pc.journal().subscribe([](const machine::JournalEntry&) { raise(SIGALRM); });
        pc.GetVersion();
        std::exit(0);
      },
      crashed, "interrupted this thread's own call");
}

// A signal taken on another thread than the one in a platform call waits
// for that call, then performs the instruction.
TEST(TrapInSignalHandler, AnotherThreadsCallIsWaitedFor) {
  emulated::EmulatedPlatform pc;
  ScopedBackend use(pc);
  std::atomic<bool> in_call{false};
  std::atomic<bool> go_on{false};
  pc.journal().subscribe([&](const machine::JournalEntry& e) {
    if (e.call() != "GetVersion") return;
    in_call = true;
    while (!go_on) std::this_thread::yield();
  });
  std::thread caller([&] { pc.GetVersion(); });
  while (!in_call) std::this_thread::yield();
  std::atomic<bool> done{false};
  std::thread performer([&] {
    out8(kScratch, 0x5A);
    done = in8(kScratch) == 0x5A;
  });
  go_on = true;
  performer.join();
  caller.join();
  EXPECT_TRUE(done);
}

// The program's own SIGSEGV handler, installed before the trap, sees the
// fault of a string instruction on a buffer it may not use.
sigjmp_buf g_escape;
volatile std::sig_atomic_t g_faults_seen = 0;

void on_program_fault(int) {
  g_faults_seen = g_faults_seen + 1;
  siglongjmp(g_escape, 1);
}

TEST(TrapInSignalHandler, AStringInstructionOnABadBufferFaultsToTheProgramsHandler) {
  struct sigaction mine {};
  struct sigaction before {};
  mine.sa_handler = on_program_fault;
  sigemptyset(&mine.sa_mask);
  sigaction(SIGSEGV, &mine, &before);
  const long page = sysconf(_SC_PAGESIZE);
  void* none = mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  void* read_only = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(none, MAP_FAILED);
  ASSERT_NE(read_only, MAP_FAILED);
  {
    emulated::EmulatedPlatform pc;
    ScopedBackend use(pc);
    struct Case {
      const char* what;
      void (*run)(void* none, void* read_only);
    };
    const Case cases[] = {
        {"REP INSB into a page with no access", [](void* n, void*) { rep_insb(kFifoData, n, 4); }},
        {"REP INSW into a read-only page", [](void*, void* r) { rep_insw(kFifoData, r, 4); }},
        {"REP OUTSB from a page with no access", [](void* n, void*) { rep_outsb(kFifoData, n, 4); }},
    };
    for (const Case& c : cases) {
      g_faults_seen = 0;
      if (sigsetjmp(g_escape, 1) == 0) c.run(none, read_only);
      EXPECT_EQ(g_faults_seen, 1) << c.what;
    }
    // A good buffer still goes through, and nothing of the bad ones did.
    std::uint8_t good[2] = {0x11, 0x22};
    rep_outsb(kFifoData, good, 2);
    EXPECT_EQ(in8(0x304), 2) << "bytes waiting in the FIFO";
  }
  munmap(none, static_cast<std::size_t>(page));
  munmap(read_only, static_cast<std::size_t>(page));
  sigaction(SIGSEGV, &before, nullptr);
}

}  // namespace
}  // namespace korlix::platform::port
