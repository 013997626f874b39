// The journal of the emulated machine: every platform call with its arguments
// and result, every driver request decoded, and device events, each stamped
// with the machine's clock. Tests read it back; `korlix --trace` prints it as
// it grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korlix::machine {

enum class Source : std::uint8_t {
  platform,  // a Win32 call answered by the emulated Windows
  driver,    // a request as the stand-in driver decoded it
  service,   // a change in the service database or device namespace
  device,    // an emulated device's event (a pin change, a byte printed)
  bus,       // an access to a port no device claims
  cpu,       // a port instruction the process executed, performed on the bus
};

std::string_view to_string(Source source) noexcept;

struct JournalEntry {
  std::uint64_t sequence = 0;  // 1 for the first entry ever recorded
  std::uint64_t time_us = 0;
  Source source = Source::platform;
  std::string call;    // "CreateFileA", "map", "lpt1.pins"
  std::string args;    // decoded arguments, as a person reads them
  std::string result;  // decoded result, with the error name on failure
  std::uint32_t error = 0;  // the last-error code a platform call left (0 on success)
  bool failed = false;
  bool injected = false;  // the failure came from the fault plan
};

class Clock;

class Journal {
 public:
  using Sink = std::function<void(const JournalEntry&)>;

  // `capacity` bounds how many entries are kept (the oldest go first), so a
  // long-running program on the default machine does not grow without end.
  explicit Journal(const Clock& clock, std::size_t capacity = kUnbounded);

  static constexpr std::size_t kUnbounded = 0;

  void record(Source source, std::string call, std::string args, std::string result, std::uint32_t error = 0,
              bool failed = false, bool injected = false);

  const std::deque<JournalEntry>& entries() const noexcept { return entries_; }
  std::vector<JournalEntry> entries_of(std::string_view call) const;
  std::size_t count(std::string_view call) const;
  std::size_t count(Source source) const;
  // Entries recorded after the given sequence number (see last_sequence()).
  std::vector<JournalEntry> since(std::uint64_t sequence) const;
  std::uint64_t last_sequence() const noexcept { return next_sequence_ - 1; }
  void clear() { entries_.clear(); }

  // Called for each new entry as it is recorded. Returns an id for unsubscribe.
  int subscribe(Sink sink);
  void unsubscribe(int id);

 private:
  const Clock& clock_;
  std::size_t capacity_;
  std::deque<JournalEntry> entries_;
  std::uint64_t next_sequence_ = 1;
  std::vector<std::pair<int, Sink>> sinks_;
  int next_sink_id_ = 1;
};

// One line for a person: "   0.100000 platform  CreateFileA(...) -> ..."
std::string format_entry(const JournalEntry& entry);

}  // namespace korlix::machine
