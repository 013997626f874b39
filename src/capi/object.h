// What a korlix_t is: one TKorlix, and the waveform file it may be writing.
#pragma once

#include <korlix.h>

#include <cstdint>

#include <Port_32.h>

#include "waveform_file.h"

struct korlix_object {
  // Declared first, destroyed last: the component's close may still move
  // pins that the file should show.
  korlix::capi::WaveformFile waveform;
  Port_32::TKorlix component{nullptr};
  // The port korlix_pulse drives (korlix_select_parallel_port); 0: the one
  // of the LPT number.
  std::uint16_t chosen_port = 0;
};
