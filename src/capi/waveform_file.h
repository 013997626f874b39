// A parallel port's pins written to a VCD file while a C program drives
// them: the file is brought up to date after each call on the object that
// records, from the caller's thread, never from inside a port access.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>

#include <korlix/machine/devices/parallel_port.h>
#include <korlix/machine/pin_waveform.h>

namespace korlix::capi {

class WaveformFile {
 public:
  WaveformFile() = default;
  ~WaveformFile();
  WaveformFile(const WaveformFile&) = delete;
  WaveformFile& operator=(const WaveformFile&) = delete;

  // Starts writing `port`'s pins to `path` (created or emptied); a Win32
  // error when the file cannot be made or a recording runs already.
  std::uint32_t start(const machine::ParallelPort& port, const char* path);
  // Writes what the port logged since the last call, if recording.
  void drain() {
    if (recorder_) recorder_->drain();
  }
  // Ends the dump and closes the file: ERROR_SUCCESS when it is whole,
  // ERROR_WRITE_FAULT when it could not be written or lost changes.
  std::uint32_t stop();
  bool recording() const noexcept { return recorder_ != nullptr; }

 private:
  std::ofstream file_;
  std::unique_ptr<machine::PinWaveformRecorder> recorder_;
};

}  // namespace korlix::capi
