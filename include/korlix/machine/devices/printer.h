// A Centronics printer for the parallel port. It takes a byte on the falling
// edge of nStrobe, holds Busy while it reads the data lines, then pulses nAck
// and drops Busy. Its timing runs on the machine clock and is worked out
// lazily: whenever the port tells it of a pin change or asks for its status
// lines, it first brings itself up to that moment. A host that keeps the data
// steady until Busy falls, and holds nStrobe for at least min_strobe_us, never
// loses a byte; one that does not gets what real hardware would give it, and
// each such mistake is kept in misuses() and noted in the journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/machine/devices/parallel_port.h>
#include <korlix/machine/guard.h>

namespace korlix::machine {

class Clock;
class Journal;

namespace printer {
// Bytes with a meaning to auto feed.
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kLineFeed = 0x0A;  // added after each CR while nAutoFeed is low

// misuses() keeps the first this many; later ones are only counted.
inline constexpr std::size_t kMisuseLogCapacity = 1024;

// What misuses() says. Every strobe refusal loses the byte; a byte whose
// data lines moved while Busy was high is printed as read at the end.
inline constexpr std::string_view kStrobeTooShort = "strobe too short";
inline constexpr std::string_view kStrobeWhileBusy = "strobe while busy";
inline constexpr std::string_view kStrobeWhileInitialising = "strobe while initialising";
inline constexpr std::string_view kStrobeWhileOffline = "strobe while offline";
inline constexpr std::string_view kStrobeWhilePaperOut = "strobe while out of paper";
inline constexpr std::string_view kStrobeWhileError = "strobe while in error";
inline constexpr std::string_view kStrobeWhileNotSelected = "strobe while not selected";
inline constexpr std::string_view kDataChangedWhileBusy = "data changed while busy";
inline constexpr std::string_view kDroppedByInit = "byte in flight dropped by init";
}  // namespace printer

struct PrinterTiming {
  std::uint64_t min_strobe_us = 1;  // shorter nStrobe pulses are not taken
  // Busy high from the strobe until the byte is taken. The printer cannot
  // take a byte before its strobe has proved long enough, so the byte is in
  // fact taken max(busy_us, min_strobe_us) after the strobe.
  std::uint64_t busy_us = 5;
  std::uint64_t ack_us = 2;    // nAck low after the byte is taken; Busy falls as it rises
  std::uint64_t init_us = 10;  // Busy stays high this long after nInit rises
};

class Printer final : public ParallelPeer {
 public:
  struct Misuse {
    std::uint64_t time_us = 0;
    std::string_view what;  // one of the texts in namespace printer
    std::uint8_t byte = 0;  // the byte lost, or the one printed instead

    bool operator==(const Misuse&) const = default;
  };

  enum class Phase : std::uint8_t {
    idle,
    receiving,      // strobed; Busy high while the data lines are read
    acknowledging,  // the byte is taken; nAck low
  };

  struct State {
    // The host's lines as they stand: idle levels until a port says otherwise.
    ParallelOutputs pins{};
    // The operator's panel; power-on: online, no fault.
    bool online = true;
    bool error = false;

    Phase phase = Phase::idle;
    std::uint64_t strobe_us = 0;   // when the byte in flight was strobed
    std::uint64_t take_us = 0;     // when it is taken (Busy has been high since strobe_us)
    std::uint64_t release_us = 0;  // when nAck rises and Busy falls
    bool strobe_held = false;      // the strobe of the byte in flight is still low
    std::optional<std::uint64_t> data_moved_us;  // first data change while receiving

    bool init_held = false;           // nInit is low
    std::uint64_t init_until_us = 0;  // Busy until then after nInit rose

    // Time never runs backwards for the printer, whatever it is told.
    std::uint64_t last_us = 0;

    // The paper, which a power cycle does not touch.
    bool paper_removed = false;             // set_paper_out(true)
    std::optional<std::size_t> paper_left;  // bytes that still fit; none = endless
    std::vector<std::uint8_t> printed;

    bool operator==(const State&) const = default;
  };

  explicit Printer(const Clock& clock, Journal* journal = nullptr, PrinterTiming timing = {});

  void outputs_changed(const ParallelOutputs& pins, std::uint64_t now_us) override;
  ParallelInputs inputs(std::uint64_t now_us) override;
  std::uint64_t next_change_us(std::uint64_t now_us) const override;

  // A power cycle: online, no fault, nothing in flight, ready at once (or
  // initialising, if nInit is low). What is on the paper stays there, and so
  // does the paper supply.
  void reset();

  // The operator's panel. A byte already in flight is finished either way;
  // the change shows on the status lines at once and refuses later strobes.
  void set_online(bool online);
  void set_paper_out(bool out);  // pulls the paper (true) or puts it back; does not refill an empty supply
  void set_error(bool error);
  // From now on `bytes` more bytes fit before the paper runs out (none:
  // endless). Counted in bytes the host sends: the LF auto feed adds rides
  // with its CR. Zero means out of paper at once.
  void set_paper_capacity(std::optional<std::size_t> bytes);
  // The operator loads paper: it is back in, and `bytes` more bytes fit.
  void load_paper(std::optional<std::size_t> bytes);

  bool paper_out() const noexcept;
  // The paper, for the thread that drives the machine.
  const std::vector<std::uint8_t>& printed() const noexcept { return state_.printed; }
  // Calls `read(paper)` under the machine owner's lock (see guard_with) and
  // returns what it returns, for a reader on another thread: a print there
  // grows the paper meanwhile, so the paper is not to be kept past the call.
  template <class Read>
  decltype(auto) read_printed(Read&& read) const {
    const Guarded held(guard_);
    return read(state_.printed);
  }
  // Writes the output, byte for byte, under the same lock; false when the
  // file cannot be written.
  bool write_printed(const std::string& path) const;

  // The lock of the machine's owner (see guard.h), taken by the two readers
  // above. Printing takes nothing: it happens inside the owner's calls,
  // which hold the lock, and perhaps inside the port trap.
  void guard_with(Guard* guard) noexcept { guard_ = guard; }

  // The first kMisuseLogCapacity misuses; the rest are counted. Like the
  // journal, this is the observer's record and survives reset().
  const std::vector<Misuse>& misuses() const noexcept { return misuses_; }
  std::uint64_t misuses_dropped() const noexcept { return misuses_dropped_; }

  const State& state() const noexcept { return state_; }
  const PrinterTiming& timing() const noexcept { return timing_; }

 private:
  // Runs the handshake forward to `now`. A take due exactly at `now` waits
  // while `take_due_now` is false, so that a data change at that instant
  // still counts as one made while Busy was high.
  void advance(std::uint64_t now, bool take_due_now);
  void take_byte();
  void strobe_fell(std::uint64_t now);
  void strobe_rose(std::uint64_t now);
  void init_fell(std::uint64_t now);
  bool initialising(std::uint64_t now) const noexcept;
  // Why a strobe at `now` cannot be taken, or empty when it can.
  std::string_view refusal(std::uint64_t now) const noexcept;
  void misuse(std::uint64_t time_us, std::string_view what, std::uint8_t byte, std::string_view outcome,
              const std::string& detail = {});
  std::uint64_t catch_up_to_clock();
  // Whether the journal takes words now (not inside the port trap): they
  // are built only then.
  bool noting() const noexcept;
  void keep_paper_ahead();
  void note(std::string call, std::string args, std::string result);

  const Clock& clock_;
  Journal* journal_;
  PrinterTiming timing_;
  State state_;
  std::vector<Misuse> misuses_;
  std::uint64_t misuses_dropped_ = 0;
  Guard* guard_ = nullptr;
};

}  // namespace korlix::machine
