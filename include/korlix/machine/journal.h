// The journal of the emulated machine: every platform call with its arguments
// and result, every driver request decoded, and device events, each stamped
// with the machine's clock. Tests read it back; `korlix --trace` prints it as
// it grows.
//
// Recording costs next to nothing: an entry is a small fixed-size record in
// a ring allocated once, and the calls made for every port access keep
// numbers, not text. Their text is made only when somebody reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/machine/clock.h>
#include <korlix/machine/guard.h>

namespace korlix::machine {

enum class Source : std::uint8_t {
  platform,  // a Win32 call answered by the emulated Windows
  driver,    // a request as the driver decoded it
  service,   // a change in the service database or device namespace
  device,    // an emulated device's event (a pin change, a byte printed)
  bus,       // an access to a port no device claims
  cpu,       // a port instruction the process executed, performed on the bus
};

std::string_view to_string(Source source) noexcept;

// An entry's words, as a person reads them.
struct JournalText {
  std::string call;    // "CreateFileA", "map", "lpt1.pins"
  std::string args;    // decoded arguments
  std::string result;  // decoded result, with the error name on failure
};

struct JournalEntry;

// A short name kept in an entry recorded as numbers (a device's name), made
// once by whoever records under it: at most seven characters and a NUL.
using JournalTag = std::array<char, 8>;
JournalTag make_tag(std::string_view name) noexcept;

// Makes the text of an entry recorded as numbers. A plain function, chosen by
// whoever recorded the entry, so that the journal itself needs to know
// nothing of what its entries mean.
using JournalFormat = void (*)(const JournalEntry& entry, JournalText& text);

// What an entry holds however it was recorded: when, where from, how the
// call ended, and for an entry recorded as numbers its format, a name with
// static lifetime, a short tag (a device's name) and the numbers themselves.
// The journal's ring keeps exactly this.
struct JournalRecord {
  std::uint64_t sequence = 0;  // 1 for the first entry ever recorded
  std::uint64_t time_us = 0;
  Source source = Source::platform;
  std::uint32_t error = 0;  // the last-error code a platform call left (0 on success)
  bool failed = false;
  bool injected = false;  // the failure came from the fault plan
  JournalFormat format = nullptr;
  const char* name = nullptr;
  JournalTag tag{};
  std::array<std::uint64_t, 6> values{};

  std::string_view tag_view() const noexcept;
};

// An entry as a reader gets it: the record, and the text of an entry
// recorded as text.
struct JournalEntry : JournalRecord {
  JournalText recorded;

  JournalText text() const;
  std::string call() const { return text().call; }
  std::string args() const { return text().args; }
  std::string result() const { return text().result; }
};

class Journal {
 public:
  using Sink = std::function<void(const JournalEntry&)>;

  static constexpr std::size_t kUnbounded = 0;
  // What a machine keeps unless asked for more: enough for any one
  // operation's story, bounded however long the program runs.
  static constexpr std::size_t kDefaultCapacity = 4096;

  // `capacity` bounds how many entries are kept (the oldest go first); the
  // ring for them is allocated here, once. kUnbounded keeps every entry.
  explicit Journal(const Clock& clock, std::size_t capacity = kDefaultCapacity);

  // An entry as text: for the events that happen now and then.
  void record(Source source, std::string call, std::string args, std::string result, std::uint32_t error = 0,
              bool failed = false, bool injected = false);

  // An entry as numbers, formatted when read: for what happens on every
  // port access. Allocates nothing once the ring is full.
  struct Numbers {
    JournalFormat format;
    const char* name = nullptr;
    JournalTag tag{};
    std::array<std::uint64_t, 6> values{};
    std::uint32_t error = 0;
    bool failed = false;
    bool injected = false;
  };
  void record(Source source, const Numbers& numbers);
  // The same filled where it stands, for the entries made on every port
  // access: `fill(JournalRecord&)` sets what it needs of format, name, tag,
  // values and the outcome on a slot that holds none. Built as Numbers on
  // the caller's stack, the numbers would be stored one at a time and read
  // back two at a time, a stall that costs more than the rest of the entry.
  // Always inlined, so that `fill` is too: called out of line, it would
  // need its captures built on the stack first.
  template <class Fill>
  [[gnu::always_inline]] void record_in_place(Source source, Fill&& fill) {
    fill_in_place(claim(source, false), fill);
  }
  // The same for the entry that closes a call made under the owner's lock
  // (a platform call's own, after what the driver recorded for it): `since`
  // is last_sequence_held() from before the call. When the call recorded
  // entries, this one takes the last one's time instead of reading the
  // clock again: nothing happens between the two but the call's return, and
  // on a real-time clock a reading costs as much as the rest of the entry.
  template <class Fill>
  [[gnu::always_inline]] void record_closing_in_place(Source source, std::uint64_t since, Fill&& fill) {
    fill_in_place(claim(source, next_sequence_ - 1 > since), fill);
  }
  // For the machine's owner, who holds its lock already: the sequence
  // number of the last entry, without taking the lock again.
  std::uint64_t last_sequence_held() const noexcept { return next_sequence_ - 1; }

  // The entries kept, oldest first.
  std::vector<JournalEntry> entries() const;
  std::vector<JournalEntry> entries_of(std::string_view call) const;
  std::size_t count(std::string_view call) const;
  std::size_t count(Source source) const;
  // Entries recorded after the given sequence number (see last_sequence()).
  std::vector<JournalEntry> since(std::uint64_t sequence) const;
  std::uint64_t last_sequence() const {
    const Guarded held(guard_);
    return next_sequence_ - 1;
  }
  std::size_t size() const {
    const Guarded held(guard_);
    return size_;
  }
  std::size_t capacity() const noexcept { return capacity_; }
  // How many failed calls and requests have been recorded, ever (kept or
  // not): a caller compares two readings to learn whether anything failed
  // in between.
  std::uint64_t failures() const {
    const Guarded held(guard_);
    return failures_;
  }
  void clear();

  // While a Quiet is held (the port trap, perhaps inside a signal handler
  // that interrupted an allocation), recording allocates nothing and runs
  // no sink: an entry that would need memory (one as text, or one more in a
  // full unbounded ring) is counted in dropped(), and the sinks hear of the
  // entries kept at the next record made outside or at tell_pending().
  class Quiet {
   public:
    explicit Quiet(Journal& journal) noexcept : journal_(journal) { journal_.quiet_ = true; }
    ~Quiet() { journal_.quiet_ = false; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

   private:
    Journal& journal_;
  };
  // Whether an entry as text would be kept now: a device builds its words
  // only then.
  bool takes_text() const noexcept { return !quiet_; }
  std::uint64_t dropped() const {
    const Guarded held(guard_);
    return dropped_;
  }
  // Tells the sinks of the entries recorded quietly since they last heard.
  void tell_pending();

  // Called for each new entry as it is recorded. Returns an id for unsubscribe.
  int subscribe(Sink sink);
  void unsubscribe(int id);

  // The lock the machine's owner holds while it records (see guard.h):
  // every reading and changing call above takes it, so that a reader on
  // another thread sees the entries whole. None (the default): the owner
  // keeps readers and recorders apart itself.
  void guard_with(Guard* guard) noexcept { guard_ = guard; }

 private:
  // The slot for a new entry, or null when it must be dropped (quiet, with
  // no room left in an unbounded ring); recorded() once it is filled.
  // `last_time`: stamped with the last entry's time, not the clock's.
  JournalRecord* claim(Source source, bool last_time) {
    if (quiet_ && capacity_ == kUnbounded && ring_.size() == ring_.capacity()) {
      ++dropped_;
      return nullptr;
    }
    return &ring_[next_index(source, last_time)];
  }
  template <class Fill>
  [[gnu::always_inline]] void fill_in_place(JournalRecord* slot, Fill& fill) {
    if (slot == nullptr) return;
    slot->error = 0;
    slot->failed = false;
    slot->injected = false;
    slot->format = nullptr;
    slot->name = nullptr;
    slot->tag = {};
    slot->values = {};
    fill(*slot);
    if (slot->failed) ++failures_;
    recorded();
  }
  // After an entry made outside the trap: room ahead for an unbounded ring,
  // and the sinks told (with nobody listening, there is nothing to keep).
  void recorded() {
    if (quiet_) return;
    if (capacity_ == kUnbounded) keep_headroom();
    if (sinks_.empty()) {
      untold_ = 0;
    } else {
      tell_untold();
    }
  }
  std::size_t next_index(Source source, bool last_time = false) {
    std::size_t index;
    if (capacity_ == kUnbounded) {
      index = next_unbounded_index();
    } else if (size_ < capacity_) {
      // first_ + size_ < 2 * capacity_: one subtraction wraps it, cheaper
      // than a division on every entry.
      index = first_ + size_;
      if (index >= capacity_) index -= capacity_;
      ++size_;
    } else {
      index = first_;  // the oldest goes
      if (++first_ == capacity_) first_ = 0;
    }
    JournalRecord& slot = ring_[index];
    slot.sequence = next_sequence_++;
    slot.time_us = last_time ? last_time_us_ : clock_.now_us();
    last_time_us_ = slot.time_us;
    slot.source = source;
    if (untold_ < size_) ++untold_;
    return index;
  }
  std::size_t next_unbounded_index();
  void tell_untold();
  JournalEntry entry_at(std::size_t index) const;
  std::size_t slot_of(std::size_t position) const noexcept;
  void keep_headroom();
  template <class Visit>
  void for_each(Visit&& visit) const;

  const Clock& clock_;
  Guard* guard_ = nullptr;
  std::size_t capacity_;
  // Small slots, so that recording touches little memory; the text of a
  // text entry lives in texts_, at the same index.
  std::vector<JournalRecord> ring_;  // bounded: capacity_ slots; unbounded: grows
  std::vector<JournalText> texts_;
  std::size_t first_ = 0;   // the oldest entry's slot
  std::size_t size_ = 0;
  std::uint64_t next_sequence_ = 1;
  std::uint64_t last_time_us_ = 0;  // the last entry's stamp
  std::vector<std::pair<int, Sink>> sinks_;
  int next_sink_id_ = 1;
  bool quiet_ = false;
  std::size_t untold_ = 0;  // the newest entries the sinks have not heard of
  std::uint64_t dropped_ = 0;
  std::uint64_t failures_ = 0;
};

// One line for a person: "   0.100000 platform  CreateFileA(...) -> ..."
std::string format_entry(const JournalEntry& entry);

}  // namespace korlix::machine
