/*
 * Records the parallel port's pin waveform into a file: the constructor opens the file and starts
 * a recorder only when there is a port and the file opened. drain forwards to the recorder; finish
 * reports the first problem found: the start error, a failed close, then lost changes.
 */
#include "pin_waveform_file.h"

namespace korlix::cli {

PinWaveformFile::PinWaveformFile(const std::string& path, const machine::ParallelPort* port) : path_(path) {
  if (port == nullptr) {
    error_ = "the machine has no emulated parallel port there";
    return;
  }
  file_ = std::make_unique<OutputFile>(path);
  error_ = file_->open_error();
  if (error_.empty()) recorder_ = std::make_unique<machine::PinWaveformRecorder>(*port, file_->stream());
}

void PinWaveformFile::drain() {
  if (recorder_) recorder_->drain();
}

std::string PinWaveformFile::finish() {
  if (!recorder_) return error_;
  recorder_->finish();
  const std::string written = file_->close();
  if (!written.empty()) return written;
  // Lost changes are checked only after a clean close, so a write failure is reported in
  // preference.
  if (recorder_->lost() != 0) {
    return path_ + " is incomplete: " + std::to_string(recorder_->lost()) +
           " pin changes were lost before they were read (marked in it)";
  }
  return {};
}

}  // namespace korlix::cli
