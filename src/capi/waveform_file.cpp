/*
 * Writes a parallel port's pins to a file. start opens the file emptied and gives it to a new
 * recorder, stop finishes that recorder and closes the file, and the destructor calls stop so that
 * a recording left running still ends its dump.
 */
#include "waveform_file.h"

#include <korlix/win32/types.h>

namespace korlix::capi {

namespace win32 = korlix::win32;

WaveformFile::~WaveformFile() { stop(); }

std::uint32_t WaveformFile::start(const machine::ParallelPort& port, const char* path) {
  if (recorder_) return win32::ERROR_BUSY;
  file_.open(path, std::ios::binary | std::ios::trunc);
  // Any open failure reads as ERROR_PATH_NOT_FOUND, whatever the stream's cause.
  if (!file_.is_open()) return win32::ERROR_PATH_NOT_FOUND;
  recorder_ = std::make_unique<machine::PinWaveformRecorder>(port, file_);
  return win32::ERROR_SUCCESS;
}

std::uint32_t WaveformFile::stop() {
  if (!recorder_) return win32::ERROR_SUCCESS;
  const bool whole = recorder_->finish();
  // The recorder was given file_, so it goes before the file closes.
  recorder_.reset();
  file_.close();
  const bool written = !file_.fail();
  file_.clear();
  return whole && written ? win32::ERROR_SUCCESS : win32::ERROR_WRITE_FAULT;
}

}  // namespace korlix::capi
