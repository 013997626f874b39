// What a korlix_t is: one TKorlix, and the waveform file it may be writing.
#pragma once

#include <korlix.h>

#include <Port_32.h>

#include "waveform_file.h"

struct korlix_object {
  // Declared first, destroyed last: the component's close may still move
  // pins that the file should show.
  korlix::capi::WaveformFile waveform;
  Port_32::TKorlix component{nullptr};
};
