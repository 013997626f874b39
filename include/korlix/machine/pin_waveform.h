// A parallel port's pins as a waveform: a Value Change Dump (VCD, the text
// format of IEEE 1364) that GTKWave, PulseView and sigrok-cli read. One
// scope named after the port, a one-bit wire per signal pin (nSTROBE,
// D0..D7, nACK, BUSY, PAPER_END, SELECT, nAUTOFEED, nERROR, nINIT,
// nSELECTIN) at its level on the connector (1 = high), times in
// microseconds on the machine clock.
//
// The port logs its pin changes in a bounded ring (kPinLogCapacity), written
// inside the port's own write path, perhaps in the port trap: nothing there
// may allocate, lock or write a file. So the recorder reads the log from the
// thread that drives the machine, between port accesses, and writes as it
// goes; memory stays bounded however long the run.
//
//   std::ofstream file("lpt1.vcd");
//   korlix::machine::PinWaveformRecorder vcd(*board.parallel_port(1), file);
//   for (...) {
//     ... port accesses ...
//     vcd.drain();  // before kPinLogCapacity more changes come
//   }
//   if (!vcd.finish()) { /* vcd.lost() changes missing, or the stream failed */ }
//
// Changes the ring wrote over before they were read are not passed off as
// a whole dump: where they went missing the dump says how many, in a
// $comment, and sets every wire to x (unknown) until it changes again; the
// end of the dump says so too, and finish() answers false.
#pragma once

#include <cstdint>
#include <ostream>

#include <korlix/machine/devices/parallel_port.h>

namespace korlix::machine {

class PinWaveformRecorder {
 public:
  // Writes the header and the pins' levels as they stand now (the inputs as
  // the status register last saw them: the port learns of an input's change
  // only when that register is read) to `out`. The port and the stream must
  // outlive the recorder.
  PinWaveformRecorder(const ParallelPort& port, std::ostream& out);
  PinWaveformRecorder(const PinWaveformRecorder&) = delete;
  PinWaveformRecorder& operator=(const PinWaveformRecorder&) = delete;

  // Writes the changes the port logged since the last drain, in time order,
  // the changes of one instant under one timestamp. From the thread that
  // drives the machine, never from inside a port access.
  void drain();
  // Drains the last changes and writes the machine time as the dump's end.
  // Whether the dump is whole: no change lost and the stream still good.
  // Nothing is written after it.
  bool finish();

  // Changes the port's log wrote over before the recorder read them.
  std::uint64_t lost() const noexcept { return lost_; }
  // Changes written, after the initial levels.
  std::uint64_t written() const noexcept { return written_; }

 private:
  void write_time(std::uint64_t time_us);
  void write_gap(std::uint64_t lost, std::uint64_t time_us);

  const ParallelPort& port_;
  std::ostream& out_;
  std::uint64_t next_ = 0;       // the port's number of the next change to read
  std::uint64_t last_time_ = 0;  // of the latest timestamp written
  std::uint64_t end_time_ = 0;   // of the latest read of the log
  std::uint64_t lost_ = 0;
  std::uint64_t written_ = 0;
  bool finished_ = false;
};

}  // namespace korlix::machine
