#include <korlix/machine/devices/printer.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <utility>

#include <korlix/machine/clock.h>
#include <korlix/machine/journal.h>
#include <korlix/base/hex.h>

namespace korlix::machine {


namespace {

// Timings come from whoever builds the printer; a huge one must not wrap
// round and make the printer ready before it was busy.
std::uint64_t later(std::uint64_t t, std::uint64_t delay) {
  return delay > std::numeric_limits<std::uint64_t>::max() - t ? std::numeric_limits<std::uint64_t>::max()
                                                               : t + delay;
}

// The handshake is worked out after the fact, so events the journal learns
// of late carry their own time.
std::string at(std::uint64_t time_us) { return "at " + std::to_string(time_us) + " us"; }

}  // namespace

Printer::Printer(const Clock& clock, Journal* journal, PrinterTiming timing)
    : clock_(clock), journal_(journal), timing_(timing) {
  state_.last_us = clock_.now_us();
  // Reserved whole, so that a misuse caught inside the port trap (perhaps in
  // a signal handler) allocates nothing.
  misuses_.reserve(printer::kMisuseLogCapacity);
  keep_paper_ahead();
}

// The paper grows ahead of the printing, outside the port trap, so that a
// byte printed by an instruction the trap performs finds its room there.
void Printer::keep_paper_ahead() {
  constexpr std::size_t kAhead = 4096;
  std::vector<std::uint8_t>& paper = state_.printed;
  const bool in_trap = journal_ != nullptr && !journal_->takes_text();
  if (paper.capacity() - paper.size() < kAhead / 2 && !in_trap) paper.reserve(paper.size() + kAhead + paper.size() / 2);
}

void Printer::reset() {
  catch_up_to_clock();
  const bool in_flight = state_.phase == Phase::receiving;
  State fresh;
  fresh.pins = state_.pins;
  fresh.init_held = !fresh.pins.init;
  fresh.last_us = state_.last_us;
  fresh.paper_removed = state_.paper_removed;
  fresh.paper_left = state_.paper_left;
  fresh.printed = std::move(state_.printed);
  state_ = std::move(fresh);
  if (noting()) note("printer.reset", "power cycle", in_flight ? "byte in flight lost" : "");
}

void Printer::outputs_changed(const ParallelOutputs& pins, std::uint64_t now_us) {
  const std::uint64_t now = std::max(now_us, state_.last_us);
  state_.last_us = now;
  advance(now, false);

  // Within one instant the printer sees the new data lines before it takes
  // the byte, and takes the byte before it looks at the control edges.
  const ParallelOutputs before = state_.pins;
  if (state_.phase == Phase::receiving && pins.data != before.data && !state_.data_moved_us) {
    state_.data_moved_us = now;
  }
  state_.pins = pins;
  advance(now, true);

  if (before.init && !pins.init) {
    init_fell(now);
  } else if (!before.init && pins.init) {
    state_.init_held = false;
    state_.init_until_us = later(now, timing_.init_us);
  }
  if (before.strobe && !pins.strobe) {
    strobe_fell(now);
  } else if (!before.strobe && pins.strobe) {
    strobe_rose(now);
  }
}

ParallelInputs Printer::inputs(std::uint64_t now_us) {
  const std::uint64_t now = std::max(now_us, state_.last_us);
  state_.last_us = now;
  advance(now, true);

  const bool selected = !state_.pins.select_in;
  const bool able = state_.online && !paper_out() && !state_.error && selected;
  ParallelInputs in;
  in.ack = state_.phase != Phase::acknowledging;
  in.busy = state_.phase != Phase::idle || initialising(now) || !able;
  in.paper_end = paper_out();
  in.select = state_.online && selected;
  // nError is the Centronics fault line: low for anything the operator must fix.
  in.error = !(state_.error || !state_.online || paper_out());
  return in;
}

// The times advance() acts on, and the end of an initialisation.
std::uint64_t Printer::next_change_us(std::uint64_t now_us) const {
  std::uint64_t next = PortDevice::kNoChange;
  const auto consider = [&](std::uint64_t t) {
    if (t > now_us && t < next) next = t;
  };
  if (state_.phase == Phase::receiving) consider(state_.take_us);
  if (state_.phase == Phase::acknowledging) consider(state_.release_us);
  if (!state_.init_held) consider(state_.init_until_us);
  return next;
}

void Printer::advance(std::uint64_t now, bool take_due_now) {
  if (state_.phase == Phase::receiving && (state_.take_us < now || (take_due_now && state_.take_us == now))) {
    take_byte();
  }
  if (state_.phase == Phase::acknowledging && state_.release_us <= now) state_.phase = Phase::idle;
}

void Printer::take_byte() {
  // The data lines as they stand now are the ones at take time: every change
  // after it would have run the handshake forward first.
  const std::uint8_t byte = state_.pins.data;
  state_.phase = Phase::acknowledging;
  if (state_.data_moved_us) {
    misuse(state_.take_us, printer::kDataChangedWhileBusy, byte, "printed as read",
           noting() ? "data first changed " + at(*state_.data_moved_us) : std::string());
    state_.data_moved_us.reset();
  }
  state_.printed.push_back(byte);
  if (byte == printer::kCarriageReturn && !state_.pins.auto_feed) state_.printed.push_back(printer::kLineFeed);
  keep_paper_ahead();
  if (state_.paper_left && *state_.paper_left > 0) {
    --*state_.paper_left;
    if (*state_.paper_left == 0 && noting()) note("printer.paper", at(state_.take_us), "out of paper");
  }
}

void Printer::strobe_fell(std::uint64_t now) {
  const std::string_view why = refusal(now);
  if (!why.empty()) {
    misuse(now, why, state_.pins.data, "byte lost");
    return;
  }
  state_.phase = Phase::receiving;
  state_.strobe_us = now;
  state_.take_us = later(now, std::max(timing_.busy_us, timing_.min_strobe_us));
  state_.release_us = later(state_.take_us, timing_.ack_us);
  state_.strobe_held = true;
  state_.data_moved_us.reset();
  // With no busy time at all the byte is taken on the edge.
  advance(now, true);
}

void Printer::strobe_rose(std::uint64_t now) {
  // Only the strobe that started the byte in flight can cut it short; the
  // rising edge of a refused one means nothing.
  if (!state_.strobe_held) return;
  state_.strobe_held = false;
  if (state_.phase == Phase::receiving && now - state_.strobe_us < timing_.min_strobe_us) {
    misuse(now, printer::kStrobeTooShort, state_.pins.data, "byte lost");
    state_.phase = Phase::idle;
    state_.data_moved_us.reset();
  }
}

void Printer::init_fell(std::uint64_t now) {
  state_.init_held = true;
  state_.strobe_held = false;
  // A byte already taken is on the paper; init only cuts its nAck short.
  if (state_.phase == Phase::receiving) misuse(now, printer::kDroppedByInit, state_.pins.data, "byte lost");
  state_.phase = Phase::idle;
  state_.data_moved_us.reset();
  if (noting()) note("printer.init", "nInit low", "printer initialised");
}

bool Printer::initialising(std::uint64_t now) const noexcept {
  return state_.init_held || now < state_.init_until_us;
}

std::string_view Printer::refusal(std::uint64_t now) const noexcept {
  if (initialising(now)) return printer::kStrobeWhileInitialising;
  if (state_.phase != Phase::idle) return printer::kStrobeWhileBusy;
  if (!state_.online) return printer::kStrobeWhileOffline;
  if (paper_out()) return printer::kStrobeWhilePaperOut;
  if (state_.error) return printer::kStrobeWhileError;
  if (state_.pins.select_in) return printer::kStrobeWhileNotSelected;
  return {};
}

bool Printer::paper_out() const noexcept {
  return state_.paper_removed || (state_.paper_left && *state_.paper_left == 0);
}

std::uint64_t Printer::catch_up_to_clock() {
  const std::uint64_t now = std::max(clock_.now_us(), state_.last_us);
  state_.last_us = now;
  advance(now, true);
  return now;
}

void Printer::set_online(bool online) {
  catch_up_to_clock();
  if (online == state_.online) return;
  state_.online = online;
  if (noting()) note("printer.panel", online ? "online" : "offline", "");
}

void Printer::set_error(bool error) {
  catch_up_to_clock();
  if (error == state_.error) return;
  state_.error = error;
  if (noting()) note("printer.panel", error ? "fault raised" : "fault cleared", "");
}

void Printer::set_paper_out(bool out) {
  catch_up_to_clock();
  if (out == state_.paper_removed) return;
  state_.paper_removed = out;
  if (noting()) note("printer.paper", out ? "paper removed" : "paper put back", paper_out() ? "out of paper" : "");
}

void Printer::set_paper_capacity(std::optional<std::size_t> bytes) {
  catch_up_to_clock();
  state_.paper_left = bytes;
  if (noting()) note("printer.paper", bytes ? std::to_string(*bytes) + " bytes of paper left" : "endless paper",
       paper_out() ? "out of paper" : "");
}

void Printer::load_paper(std::optional<std::size_t> bytes) {
  catch_up_to_clock();
  state_.paper_removed = false;
  state_.paper_left = bytes;
  if (noting())
    note("printer.paper", bytes ? "paper loaded, " + std::to_string(*bytes) + " bytes" : "paper loaded, endless",
         paper_out() ? "out of paper" : "");
}

bool Printer::write_printed(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  read_printed([&](const std::vector<std::uint8_t>& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  });
  out.close();
  return !out.fail();
}

void Printer::misuse(std::uint64_t time_us, std::string_view what, std::uint8_t byte, std::string_view outcome,
                     const std::string& detail) {
  if (misuses_.size() < printer::kMisuseLogCapacity) {
    misuses_.push_back(Misuse{time_us, what, byte});
  } else {
    ++misuses_dropped_;
  }
  if (!noting()) return;
  std::string args = std::string(what) + ", byte " + base::hex(byte, 2);
  if (!detail.empty()) args += ", " + detail;
  note("printer.misuse", std::move(args), std::string(outcome));
}

void Printer::note(std::string call, std::string args, std::string result) {
  if (journal_ != nullptr) journal_->record(Source::device, std::move(call), std::move(args), std::move(result));
}

bool Printer::noting() const noexcept { return journal_ != nullptr && journal_->takes_text(); }

}  // namespace korlix::machine
