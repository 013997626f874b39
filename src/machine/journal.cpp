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
  return "?";
}

Journal::Journal(const Clock& clock, std::size_t capacity) : clock_(clock), capacity_(capacity) {}

void Journal::record(Source source, std::string call, std::string args, std::string result, std::uint32_t error,
                     bool failed, bool injected) {
  JournalEntry entry{next_sequence_++, clock_.now_us(), source, std::move(call), std::move(args),
                     std::move(result), error,         failed, injected};
  if (capacity_ != kUnbounded && entries_.size() == capacity_) entries_.pop_front();
  entries_.push_back(std::move(entry));
  // A sink may subscribe or unsubscribe while being told; work on a copy.
  const auto sinks = sinks_;
  for (const auto& [id, sink] : sinks) sink(entries_.back());
}

std::vector<JournalEntry> Journal::entries_of(std::string_view call) const {
  std::vector<JournalEntry> found;
  std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(found),
               [&](const JournalEntry& e) { return e.call == call; });
  return found;
}

std::size_t Journal::count(std::string_view call) const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [&](const JournalEntry& e) { return e.call == call; }));
}

std::size_t Journal::count(Source source) const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [&](const JournalEntry& e) { return e.source == source; }));
}

std::vector<JournalEntry> Journal::since(std::uint64_t sequence) const {
  std::vector<JournalEntry> found;
  std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(found),
               [&](const JournalEntry& e) { return e.sequence > sequence; });
  return found;
}

int Journal::subscribe(Sink sink) {
  sinks_.emplace_back(next_sink_id_, std::move(sink));
  return next_sink_id_++;
}

void Journal::unsubscribe(int id) {
  std::erase_if(sinks_, [id](const auto& s) { return s.first == id; });
}

std::string format_entry(const JournalEntry& entry) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%4llu.%06llu", static_cast<unsigned long long>(entry.time_us / 1000000u),
                static_cast<unsigned long long>(entry.time_us % 1000000u));
  std::string line = stamp;
  line += ' ';
  std::string source{to_string(entry.source)};
  source.resize(8, ' ');
  line += source;
  line += ' ';
  line += entry.call;
  if (entry.source == Source::platform) {
    line += '(' + entry.args + ')';
  } else if (!entry.args.empty()) {
    line += ' ' + entry.args;
  }
  if (!entry.result.empty()) line += " -> " + entry.result;
  if (entry.injected) line += "  [injected fault]";
  return line;
}

}  // namespace korlix::machine
