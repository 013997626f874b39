// korlix print and lpt --vcd: the waveform of the parallel port's pins,
// written to a file (a Value Change Dump) while the command runs.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <korlix/machine/devices/parallel_port.h>
#include <korlix/machine/pin_waveform.h>

#include "files.h"

namespace korlix::cli {

// The most pin changes one printed byte makes: eight data lines, nStrobe
// down and up, Busy up and down, nAck down and up.
inline constexpr std::size_t kMostPinChangesPerByte = 14;
// Bytes in one port command list while the pins are recorded: the port's
// log is read between driver requests, so one request must not make more
// changes than the log holds.
inline constexpr std::size_t kRecordedBytesPerRequest =
    machine::parallel_port::kPinLogCapacity / kMostPinChangesPerByte;

class PinWaveformFile {
 public:
  // Opens `path` and starts recording `port` (null: the machine has no
  // emulated port there, which error() then says).
  PinWaveformFile(const std::string& path, const machine::ParallelPort* port);
  // Why the recording could not start, or empty.
  const std::string& error() const noexcept { return error_; }
  // Writes the changes since the last call; call it between port accesses.
  void drain();
  // Ends the dump and closes the file: why the file is not a whole
  // waveform (a change lost, a write that failed), or empty.
  std::string finish();
  std::uint64_t changes() const noexcept { return recorder_ ? recorder_->written() : 0; }

 private:
  std::string path_;
  std::string error_;
  std::unique_ptr<OutputFile> file_;  // opened only for a port to record
  std::unique_ptr<machine::PinWaveformRecorder> recorder_;
};

}  // namespace korlix::cli
