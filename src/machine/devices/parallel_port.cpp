/*
 * Emulates a standard parallel port. Guest writes to the data and control registers move the
 * output pins, and status reads sample the input pins, which come from an attached peer or, when
 * none is attached, from levels set with drive_input. Each output change is found by comparing pin
 * bitmasks taken before and after it. The pins that moved go to a fixed-size ring log and to the
 * journal, and the peer is told the new outputs. Input changes are found only on status reads, by
 * comparing against seen_input_bits_. pin_changes, pin_log_mark and pin_changes_since read the
 * ring under guard_.
 */
#include <korlix/machine/devices/parallel_port.h>

#include <array>
#include <bit>
#include <utility>

#include <korlix/machine/clock.h>
#include <korlix/machine/journal.h>
#include <korlix/base/hex.h>

namespace korlix::machine {

namespace lpt = parallel_port;

namespace {

// Indexed by pin number: slot 0 is empty so that pin n's name sits at index n, and the trailing
// pins are ground.
constexpr std::array<std::string_view, lpt::kPinCount + 1> kPinNames = {
    "",    "nStrobe", "D0",   "D1",       "D2",     "D3",        "D4",     "D5",    "D6",
    "D7",  "nAck",    "Busy", "PaperEnd", "Select", "nAutoFeed", "nError", "nInit", "nSelectIn",
    "GND", "GND",     "GND",  "GND",      "GND",    "GND",       "GND",    "GND"};

// values: pin, level; the tag is the port's name
void format_pin_change(const JournalEntry& entry, JournalText& text) {
  // values[0] is the pin and values[1] the level, as log_changes records them; a pin past the
  // table gets an empty name.
  const auto pin = static_cast<std::size_t>(entry.values[0]);
  text.call = std::string(entry.tag_view()) + ".pins";
  text.args = "pin " + std::to_string(pin) + " " + std::string(pin < kPinNames.size() ? kPinNames[pin] : "") +
              (entry.values[1] != 0 ? " high" : " low");
}

// The input pins' levels as bits, bit n for pin n: their changes go to the
// log and the journal in pin order.
std::uint32_t input_pin_bits(const ParallelInputs& in) {
  return (in.ack ? 1u << lpt::kPinAck : 0u) | (in.busy ? 1u << lpt::kPinBusy : 0u) |
         (in.paper_end ? 1u << lpt::kPinPaperEnd : 0u) | (in.select ? 1u << lpt::kPinSelect : 0u) |
         (in.error ? 1u << lpt::kPinError : 0u);
}

bool input_level(const ParallelInputs& in, int pin) {
  switch (pin) {
    case lpt::kPinAck: return in.ack;
    case lpt::kPinBusy: return in.busy;
    case lpt::kPinPaperEnd: return in.paper_end;
    case lpt::kPinSelect: return in.select;
    case lpt::kPinError: return in.error;
    default: return false;
  }
}

bool output_level(const ParallelOutputs& out, int pin) {
  // Pin kPinData0 + k carries data bit k, so data 0x05 puts D0 and D2 high and the other data pins
  // low.
  if (pin >= lpt::kPinData0 && pin <= lpt::kPinData7) return ((out.data >> (pin - lpt::kPinData0)) & 1u) != 0;
  switch (pin) {
    case lpt::kPinStrobe: return out.strobe;
    case lpt::kPinAutoFeed: return out.auto_feed;
    case lpt::kPinInit: return out.init;
    case lpt::kPinSelectIn: return out.select_in;
    default: return false;
  }
}

// Only these five pins are inputs; every other pin, ground included, is answered by output_level,
// which reads false for pins it does not drive.
bool is_input(int pin) {
  return pin == lpt::kPinAck || pin == lpt::kPinBusy || pin == lpt::kPinPaperEnd || pin == lpt::kPinSelect ||
         pin == lpt::kPinError;
}

}  // namespace

ParallelPort::ParallelPort(std::string name, const Clock& clock, Journal* journal)
    : name_(std::move(name)),
      tag_(make_tag(name_)),
      clock_(clock),
      journal_(journal),
      seen_input_bits_(input_pin_bits(ParallelInputs{})) {
  // Whole from the start: a pin change made inside the port trap (perhaps in
  // a signal handler) must find its room without allocating.
  pin_log_.reserve(lpt::kPinLogCapacity);
}

void ParallelPort::reset() {
  // Taken before the power-on values go in, so that the reset reaches the log and the peer just as
  // a guest write would.
  const std::uint32_t before = output_pin_bits();
  state_.data = 0;
  state_.control = lpt::kControlPowerOn;
  outputs_moved(before);
}

ParallelOutputs ParallelPort::outputs() const noexcept {
  const std::uint8_t c = state_.control;
  // Strobe, auto feed and select-in are active while their control bit is clear, and init while
  // its bit is set; output_pin_bits uses the same mapping.
  return ParallelOutputs{state_.data, (c & lpt::kControlStrobe) == 0, (c & lpt::kControlAutoFeed) == 0,
                         (c & lpt::kControlInit) != 0, (c & lpt::kControlSelectIn) == 0};
}

ParallelInputs ParallelPort::inputs() const {
  // An attached peer's levels at the current clock time take precedence; state_.driven counts only
  // while nothing is plugged in.
  return peer_ != nullptr ? peer_->inputs(clock_.now_us()) : state_.driven;
}

bool ParallelPort::pin(int n) const {
  if (is_input(n)) return input_level(inputs(), n);
  return output_level(outputs(), n);
}

std::uint32_t ParallelPort::read(std::uint16_t offset, Width) {
  // Attached as an 8-bit device: the bus hands over one byte at a time.
  switch (offset) {
    case lpt::kData: return state_.data;
    case lpt::kStatus: return status();
    // Only the read-back bits return what was written; the kControlReadAsOne bits always read as
    // 1.
    case lpt::kControl: return (state_.control & lpt::kControlReadBack) | lpt::kControlReadAsOne;
    default: return 0xFF;
  }
}

void ParallelPort::write(std::uint16_t offset, Width, std::uint32_t value) {
  const auto byte = static_cast<std::uint8_t>(value);
  switch (offset) {
    case lpt::kData: {
      const std::uint32_t before = output_pin_bits();
      state_.data = byte;
      outputs_moved(before);
      break;
    }
    // The status register has no latch behind it; the pins belong to the peer.
    case lpt::kStatus:
      if (noting()) note(name_ + ".write", "status <- " + base::hex(byte, 2), "read-only, ignored");
      break;
    case lpt::kControl: write_control(byte); break;
    default: break;
  }
}

void ParallelPort::write_control(std::uint8_t value) {
  // Bits outside kControlLatched are dropped before anything is compared or stored.
  const auto latched = static_cast<std::uint8_t>(value & lpt::kControlLatched);
  // Software that sets the direction bit expects to read the peer through
  // the data register; on a standard port it reads its own latch instead.
  // Noted when the bit goes up, not on every write that keeps it.
  if ((latched & lpt::kControlDirection) != 0 && (state_.control & lpt::kControlDirection) == 0) {
    if (noting())
      note(name_ + ".write", "control <- " + base::hex(value, 2),
           "direction bit latched, no effect on a standard port");
  }
  const std::uint32_t before = output_pin_bits();
  state_.control = latched;
  outputs_moved(before);
}

std::uint8_t ParallelPort::status() {
  const ParallelInputs in = inputs();
  const std::uint32_t is = input_pin_bits(in);
  // Input changes are seen only here, on a status read, so a level that flips and flips back
  // between two reads leaves no entry.
  if (is != seen_input_bits_) {
    log_changes(is ^ seen_input_bits_, is);
    seen_input_bits_ = is;
  }
  std::uint8_t bits = lpt::kStatusUnused;
  if (in.error) bits |= lpt::kStatusError;
  if (in.select) bits |= lpt::kStatusSelect;
  if (in.paper_end) bits |= lpt::kStatusPaperEnd;
  if (in.ack) bits |= lpt::kStatusAck;
  // Busy is reported inverted: the status bit is set while the pin is low.
  if (!in.busy) bits |= lpt::kStatusBusy;
  return bits;
}

std::uint32_t ParallelPort::output_pin_bits() const noexcept {
  // Strobe, auto feed and select-in are inverted on the way to their pins;
  // the four control lines' pins for each value of the register's low four
  // bits.
  static constexpr auto kControlPins = [] {
    std::array<std::uint32_t, 16> pins{};
    for (std::uint32_t c = 0; c < pins.size(); ++c) {
      pins[c] = ((c & lpt::kControlStrobe) == 0 ? 1u : 0u) << lpt::kPinStrobe |
                ((c & lpt::kControlAutoFeed) == 0 ? 1u : 0u) << lpt::kPinAutoFeed |
                ((c & lpt::kControlInit) != 0 ? 1u : 0u) << lpt::kPinInit |
                ((c & lpt::kControlSelectIn) == 0 ? 1u : 0u) << lpt::kPinSelectIn;
    }
    return pins;
  }();
  // Control bits above bit 3 never reach a pin, so changing only those bits logs nothing.
  return (std::uint32_t{state_.data} << lpt::kPinData0) | kControlPins[state_.control & 0x0Fu];
}

void ParallelPort::outputs_moved(std::uint32_t was) {
  const std::uint32_t is = output_pin_bits();
  // Rewriting an unchanged value neither logs anything nor calls the peer.
  if (was == is) return;
  log_changes(was ^ is, is);
  if (peer_ != nullptr) peer_->outputs_changed(outputs(), clock_.now_us());
}

void ParallelPort::attach(ParallelPeer* peer) {
  peer_ = peer;
  if (noting()) note(name_ + ".attach", peer != nullptr ? "peer plugged in" : "peer unplugged", "");
  // A new peer gets the current outputs at once instead of waiting for the next change.
  if (peer_ != nullptr) peer_->outputs_changed(outputs(), clock_.now_us());
}

// These levels show in status reads only while no peer is attached, since inputs() asks the peer
// first.
void ParallelPort::drive_input(int pin, bool level) {
  switch (pin) {
    case lpt::kPinAck: state_.driven.ack = level; break;
    case lpt::kPinBusy: state_.driven.busy = level; break;
    case lpt::kPinPaperEnd: state_.driven.paper_end = level; break;
    case lpt::kPinSelect: state_.driven.select = level; break;
    case lpt::kPinError: state_.driven.error = level; break;
    default:
      if (noting()) note(name_ + ".drive_input", "pin " + std::to_string(pin) + (level ? " high" : " low"),
           "not an input pin, ignored");
      break;
  }
}

void ParallelPort::log_changes(std::uint32_t moved, std::uint32_t levels) {
  const std::uint64_t now = clock_.now_us();
  // moved &= moved - 1 clears the lowest set bit, so pins are visited in ascending order: moved
  // 0b1010 gives pin 1, then pin 3.
  for (; moved != 0; moved &= moved - 1) {
    const int pin = std::countr_zero(moved);
    const bool level = ((levels >> pin) & 1u) != 0;
    const PinChange change{now, pin, level};
    // Until the log is full, entries are appended into reserved room; after that pin_log_next_
    // marks the oldest slot, which is overwritten, and it wraps to 0 at capacity.
    if (pin_log_.size() < lpt::kPinLogCapacity) {
      pin_log_.push_back(change);
    } else {
      pin_log_[pin_log_next_] = change;
      pin_log_next_ = pin_log_next_ + 1 == lpt::kPinLogCapacity ? 0 : pin_log_next_ + 1;
    }
    // Counts every change ever logged, overwritten ones included, so it serves readers as a
    // sequence number.
    ++pin_log_logged_;
    if (journal_ != nullptr) {
      // Only the pin, the level and the formatter are stored; format_pin_change turns them into
      // text.
      journal_->record_in_place(Source::device, [&](JournalRecord& r) {
        r.format = format_pin_change;
        r.tag = tag_;
        r.values[0] = static_cast<std::uint64_t>(pin);
        r.values[1] = level ? 1u : 0u;
      });
    }
  }
}

std::vector<ParallelPort::PinChange> ParallelPort::pin_changes() const {
  const Guarded held(guard_);
  std::vector<PinChange> log;
  log.reserve(pin_log_.size());
  // Before the log fills, pin_log_next_ is 0, so the first insert copies everything; after that,
  // the oldest entry at pin_log_next_ comes first.
  log.insert(log.end(), pin_log_.begin() + static_cast<std::ptrdiff_t>(pin_log_next_), pin_log_.end());
  log.insert(log.end(), pin_log_.begin(), pin_log_.begin() + static_cast<std::ptrdiff_t>(pin_log_next_));
  return log;
}

ParallelPort::PinLogMark ParallelPort::pin_log_mark() const {
  const Guarded held(guard_);
  // Pairs the change count with the current output levels, the last-seen input levels and the
  // time, so a reader starts from a known pin state and follows changes from there.
  return PinLogMark{pin_log_logged_, output_pin_bits() | seen_input_bits_, clock_.now_us()};
}

ParallelPort::PinLogRead ParallelPort::pin_changes_since(std::uint64_t first) const {
  const Guarded held(guard_);
  PinLogRead read;
  read.next = pin_log_logged_;
  read.time_us = clock_.now_us();
  // Change n sits in slot n % lpt::kPinLogCapacity: the ring fills in order,
  // and once full, the next slot to write is the oldest's.
  const std::uint64_t oldest = pin_log_logged_ - pin_log_.size();
  // oldest = logged − held. For example, 100 logged with 64 held gives 36, so a request from 30
  // reports 6 lost and starts at 36.
  if (first < oldest) {
    read.lost = oldest - first;
    first = oldest;
  }
  // Asking from the count or beyond returns no changes, though next and time_us are still filled
  // in.
  if (first >= pin_log_logged_) return read;
  read.changes.reserve(static_cast<std::size_t>(pin_log_logged_ - first));
  for (std::uint64_t n = first; n < pin_log_logged_; ++n) {
    read.changes.push_back(pin_log_[static_cast<std::size_t>(n % lpt::kPinLogCapacity)]);
  }
  return read;
}

void ParallelPort::note(std::string call, std::string args, std::string result) {
  if (journal_ != nullptr) journal_->record(Source::device, std::move(call), std::move(args), std::move(result));
}

// Checked before a note's strings are built, so nothing is formatted when there is no journal that
// takes text.
bool ParallelPort::noting() const noexcept { return journal_ != nullptr && journal_->takes_text(); }

}  // namespace korlix::machine
