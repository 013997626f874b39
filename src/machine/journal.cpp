/*
 * Keeps a log of simulated machine events, either in a fixed-capacity ring read from first_ with
 * wrap-around or in a vector that grows. An entry is stored either as three strings or as a format
 * function with numbers that make its text only when read. Queries rebuild entries from oldest to
 * newest. Subscribed sinks are told the entries recorded since they were last told, and
 * format_entry turns an entry into one line of text.
 */
#include <korlix/machine/journal.h>

#include <algorithm>
#include <cstdio>

#include <korlix/machine/clock.h>

namespace korlix::machine {

std::string_view to_string(Source source) noexcept {
  switch (source) {
    case Source::platform: return "platform";
    case Source::driver: return "driver";
    case Source::service: return "service";
    case Source::device: return "device";
    case Source::bus: return "bus";
    case Source::cpu: return "cpu";
  }
  // This is reached only for a value outside the enum's listed members.
  return "?";
}

JournalText JournalEntry::text() const {
  // Numeric entries make their text here, each time it is asked for.
  if (format == nullptr) return recorded;
  JournalText made;
  format(*this, made);
  return made;
}

JournalTag make_tag(std::string_view name) noexcept {
  JournalTag tag{};
  // At most size - 1 characters are copied, so the tag keeps a final zero and a longer name is
  // cut.
  std::copy_n(name.begin(), std::min(name.size(), tag.size() - 1), tag.begin());
  return tag;
}

std::string_view JournalRecord::tag_view() const noexcept {
  // The view runs up to the first zero byte, or over the whole array if there is none.
  return {tag.data(), static_cast<std::size_t>(std::find(tag.begin(), tag.end(), '\0') - tag.begin())};
}

Journal::Journal(const Clock& clock, std::size_t capacity) : clock_(clock), capacity_(capacity) {
  // A bounded journal allocates all its slots now, while an unbounded one grows.
  if (capacity_ != kUnbounded) {
    ring_.resize(capacity_);
    texts_.resize(capacity_);
  }
}

// Within the capacity kept ahead: no allocation here when quiet.
std::size_t Journal::next_unbounded_index() {
  const std::size_t index = ring_.size();
  ring_.emplace_back();
  texts_.emplace_back();
  ++size_;
  return index;
}

// An unbounded ring grows ahead of need, outside the trap, so that the
// entries recorded quietly find their slots already there.
void Journal::keep_headroom() {
  constexpr std::size_t kHeadroom = 256;
  if (ring_.capacity() - ring_.size() >= kHeadroom) return;
  // Example: 1000 entries with 100 spare slots is below 256 spare, so room is reserved for 2000.
  // At 100 entries it would be 356.
  const std::size_t wanted = ring_.size() + std::max(kHeadroom, ring_.size());
  ring_.reserve(wanted);
  texts_.reserve(wanted);
}

void Journal::record(Source source, std::string call, std::string args, std::string result, std::uint32_t error,
                     bool failed, bool injected) {
  // Failures are counted even when quiet drops the entry.
  if (failed) ++failures_;
  if (quiet_) {
    ++dropped_;
    return;
  }
  const std::size_t index = next_index(source);
  JournalRecord& slot = ring_[index];
  slot.error = error;
  slot.failed = failed;
  slot.injected = injected;
  // Slots are reused, so every numeric field is reset, leaving nothing from the entry that held
  // the slot before.
  slot.format = nullptr;
  slot.name = nullptr;
  slot.tag = {};
  slot.values = {};
  texts_[index] = JournalText{std::move(call), std::move(args), std::move(result)};
  recorded();
}

void Journal::record(Source source, const Numbers& numbers) {
  if (numbers.failed) ++failures_;
  // Without a slot from claim nothing is stored, though the failure still counts.
  if (JournalRecord* slot = claim(source, false)) {
    slot->error = numbers.error;
    slot->failed = numbers.failed;
    slot->injected = numbers.injected;
    slot->format = numbers.format;
    slot->name = numbers.name;
    slot->tag = numbers.tag;
    slot->values = numbers.values;
    recorded();
  }
}

JournalEntry Journal::entry_at(std::size_t index) const {
  JournalEntry entry{ring_[index], {}};
  // Only text entries copy their strings; numeric ones carry their numbers and format.
  if (entry.format == nullptr) entry.recorded = texts_[index];
  return entry;
}

std::size_t Journal::slot_of(std::size_t position) const noexcept {
  if (capacity_ == kUnbounded) return position;
  // Example: capacity 8, first_ 6 and position 3 give slot 9, which wraps to 1.
  const std::size_t slot = first_ + position;
  return slot >= capacity_ ? slot - capacity_ : slot;
}

void Journal::tell_pending() {
  const Guarded held(guard_);
  tell_untold();
}

void Journal::tell_untold() {
  const std::size_t untold = untold_;
  // Reset before any sink runs, so entries that a sink records count as newly pending rather than
  // as part of these.
  untold_ = 0;
  if (sinks_.empty() || untold == 0) return;
  // A sink may subscribe or unsubscribe while being told; work on a copy.
  const auto sinks = sinks_;
  // The entries go in order; a sink recording entries of its own only adds
  // to the pending ones, which its own record tells.
  std::vector<JournalEntry> told;
  told.reserve(untold);
  // The untold entries are the newest ones, at the last untold positions.
  for (std::size_t i = size_ - untold; i < size_; ++i) told.push_back(entry_at(slot_of(i)));
  for (const JournalEntry& entry : told) {
    for (const auto& [id, sink] : sinks) sink(entry);
  }
}

void Journal::clear() {
  const Guarded held(guard_);
  // A bounded journal keeps its slots allocated, and only the positions reset.
  if (capacity_ == kUnbounded) {
    ring_.clear();
    texts_.clear();
  }
  first_ = 0;
  size_ = 0;
  untold_ = 0;
}

template <class Visit>
void Journal::for_each(Visit&& visit) const {
  for (std::size_t i = 0; i < size_; ++i) {
    visit(entry_at(slot_of(i)));
  }
}

std::vector<JournalEntry> Journal::entries() const {
  const Guarded held(guard_);
  std::vector<JournalEntry> all;
  all.reserve(size_);
  for_each([&](JournalEntry e) { all.push_back(std::move(e)); });
  return all;
}

std::vector<JournalEntry> Journal::entries_of(std::string_view call) const {
  const Guarded held(guard_);
  std::vector<JournalEntry> found;
  for_each([&](JournalEntry e) {
    if (e.call() == call) found.push_back(std::move(e));
  });
  return found;
}

std::size_t Journal::count(std::string_view call) const {
  const Guarded held(guard_);
  std::size_t n = 0;
  for_each([&](const JournalEntry& e) { n += e.call() == call ? 1u : 0u; });
  return n;
}

std::size_t Journal::count(Source source) const {
  const Guarded held(guard_);
  std::size_t n = 0;
  for (std::size_t i = 0; i < size_; ++i) {
    // Reads the source straight from the ring, wrapping as slot_of does, without building entries.
    n += ring_[capacity_ == kUnbounded ? i : (first_ + i) % capacity_].source == source ? 1u : 0u;
  }
  return n;
}

std::vector<JournalEntry> Journal::since(std::uint64_t sequence) const {
  const Guarded held(guard_);
  std::vector<JournalEntry> found;
  for_each([&](JournalEntry e) {
    // Only entries strictly after the given sequence number are kept.
    if (e.sequence > sequence) found.push_back(std::move(e));
  });
  return found;
}

int Journal::subscribe(Sink sink) {
  const Guarded held(guard_);
  sinks_.emplace_back(next_sink_id_, std::move(sink));
  // Ids rise from next_sink_id_, and unsubscribe takes the id returned here.
  return next_sink_id_++;
}

void Journal::unsubscribe(int id) {
  const Guarded held(guard_);
  std::erase_if(sinks_, [id](const auto& s) { return s.first == id; });
}

std::string format_entry(const JournalEntry& entry) {
  const JournalText text = entry.text();
  char stamp[32];
  // Example: time_us 3500000 prints as "   3.500000", with the seconds padded to four places.
  std::snprintf(stamp, sizeof stamp, "%4llu.%06llu", static_cast<unsigned long long>(entry.time_us / 1000000u),
                static_cast<unsigned long long>(entry.time_us % 1000000u));
  std::string line = stamp;
  line += ' ';
  std::string source{to_string(entry.source)};
  // Padded to eight columns so that the calls line up.
  source.resize(8, ' ');
  line += source;
  line += ' ';
  line += text.call;
  // Platform calls print as call(args), even with no args. Others add the args after a space only
  // when there are some.
  if (entry.source == Source::platform) {
    line += '(' + text.args + ')';
  } else if (!text.args.empty()) {
    line += ' ' + text.args;
  }
  if (!text.result.empty()) line += " -> " + text.result;
  if (entry.injected) line += "  [injected fault]";
  return line;
}

}  // namespace korlix::machine
