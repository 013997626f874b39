#include <korlix/machine/pin_waveform.h>

#include <array>
#include <string>
#include <string_view>

namespace korlix::machine {

namespace lpt = parallel_port;

namespace {

// The signal pins in connector order, under the names a logic analyser's
// parallel and Centronics decoders expect (D0..D7 as separate one-bit
// wires: sigrok's VCD input takes no vectors). Wire i has the one-character
// identifier '!' + i.
struct Wire {
  int pin;
  std::string_view name;
};
constexpr std::array<Wire, 17> kWires = {{
    {lpt::kPinStrobe, "nSTROBE"},
    {lpt::kPinData0 + 0, "D0"},
    {lpt::kPinData0 + 1, "D1"},
    {lpt::kPinData0 + 2, "D2"},
    {lpt::kPinData0 + 3, "D3"},
    {lpt::kPinData0 + 4, "D4"},
    {lpt::kPinData0 + 5, "D5"},
    {lpt::kPinData0 + 6, "D6"},
    {lpt::kPinData0 + 7, "D7"},
    {lpt::kPinAck, "nACK"},
    {lpt::kPinBusy, "BUSY"},
    {lpt::kPinPaperEnd, "PAPER_END"},
    {lpt::kPinSelect, "SELECT"},
    {lpt::kPinAutoFeed, "nAUTOFEED"},
    {lpt::kPinError, "nERROR"},
    {lpt::kPinInit, "nINIT"},
    {lpt::kPinSelectIn, "nSELECTIN"},
}};

constexpr char identifier(std::size_t wire) { return static_cast<char>('!' + wire); }

// Each pin's identifier, or 0 for a pin that is no wire (ground).
constexpr std::array<char, lpt::kPinCount + 1> kIdentifierOfPin = [] {
  std::array<char, lpt::kPinCount + 1> ids{};
  for (std::size_t i = 0; i < kWires.size(); ++i) ids[static_cast<std::size_t>(kWires[i].pin)] = identifier(i);
  return ids;
}();

// A VCD identifier may hold no blanks; a port's name is anybody's.
std::string scope_name(std::string_view port_name) {
  std::string scope;
  for (const char c : port_name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    scope += plain ? c : '_';
  }
  return scope.empty() ? "port" : scope;
}

}  // namespace

PinWaveformRecorder::PinWaveformRecorder(const ParallelPort& port, std::ostream& out) : port_(port), out_(out) {
  const ParallelPort::PinLogMark start = port_.pin_log_mark();
  next_ = start.next;
  last_time_ = start.time_us;
  end_time_ = start.time_us;
  out_ << "$version korlix emulated parallel port $end\n"
          "$comment pin levels on the connector, 1 = high; the inputs as the status register read them $end\n"
          "$timescale 1 us $end\n"
          "$scope module "
       << scope_name(port_.name()) << " $end\n";
  for (std::size_t i = 0; i < kWires.size(); ++i) {
    out_ << "$var wire 1 " << identifier(i) << ' ' << kWires[i].name << " $end\n";
  }
  out_ << "$upscope $end\n$enddefinitions $end\n#" << start.time_us << "\n$dumpvars\n";
  for (std::size_t i = 0; i < kWires.size(); ++i) {
    out_ << (((start.levels >> kWires[i].pin) & 1u) != 0 ? '1' : '0') << identifier(i) << '\n';
  }
  out_ << "$end\n";
}

void PinWaveformRecorder::drain() {
  if (finished_) return;
  const ParallelPort::PinLogRead read = port_.pin_changes_since(next_);
  next_ = read.next;
  if (read.lost != 0) write_gap(read.lost, read.changes.empty() ? read.time_us : read.changes.front().time_us);
  for (const ParallelPort::PinChange& change : read.changes) {
    const char id =
        change.pin >= 0 && change.pin <= lpt::kPinCount ? kIdentifierOfPin[static_cast<std::size_t>(change.pin)] : '\0';
    if (id == '\0') continue;
    write_time(change.time_us);
    out_ << (change.level ? '1' : '0') << id << '\n';
    ++written_;
  }
  end_time_ = read.time_us;
}

bool PinWaveformRecorder::finish() {
  if (finished_) return lost_ == 0 && out_.good();
  drain();
  finished_ = true;
  // The dump ends when the recording did, not at its last change: a viewer
  // shows the levels held to the end.
  write_time(end_time_);
  if (lost_ != 0) out_ << "$comment incomplete: " << lost_ << " pin changes lost $end\n";
  out_.flush();
  return lost_ == 0 && out_.good();
}

void PinWaveformRecorder::write_time(std::uint64_t time_us) {
  // One timestamp per instant, however many drains its changes came in.
  // The machine clock never runs back; were a time ever earlier, its change
  // goes under the latest timestamp, as a VCD's times may only grow.
  if (time_us <= last_time_) return;
  last_time_ = time_us;
  out_ << '#' << time_us << '\n';
}

void PinWaveformRecorder::write_gap(std::uint64_t lost, std::uint64_t time_us) {
  lost_ += lost;
  write_time(time_us);
  out_ << "$comment " << lost << " pin changes lost before this point: the port's log wrote over them before they "
                                 "were read $end\n";
  // Levels the lost changes may have moved are unknown from here until
  // each wire changes again.
  for (std::size_t i = 0; i < kWires.size(); ++i) out_ << 'x' << identifier(i) << '\n';
}

}  // namespace korlix::machine
