// The C interface's view of the embedded emulated PC, for programs that run
// on it and want to see what their ports did: the printer's paper and the
// parallel port's pins as a waveform.

#include <korlix.h>

#include <algorithm>
#include <vector>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/machine/devices/printer.h>
#include <korlix/platform/backend.h>
#include <korlix/win32/types.h>

#include "object.h"
#include "result.h"

namespace {

namespace win32 = korlix::win32;
using korlix::capi::set_result;
using korlix::capi::set_result_of;

// The process's emulated PC, created on first use as any call would; null
// when the process runs on another platform.
korlix::emulated::EmulatedPlatform* emulated_pc() {
  korlix::platform::current();
  return korlix::emulated::default_platform();
}

}  // namespace

extern "C" std::int32_t korlix_emulated_printer_output(char* buffer, std::uint32_t size, std::uint32_t* length) {
  if (length == nullptr || (buffer == nullptr && size != 0)) return set_result(win32::ERROR_INVALID_PARAMETER);
  return set_result_of([&]() -> std::uint32_t {
    korlix::emulated::EmulatedPlatform* pc = emulated_pc();
    if (pc == nullptr || pc->printer() == nullptr) return win32::ERROR_NOT_SUPPORTED;
    // Another thread may be printing meanwhile: the paper is measured and
    // copied in one go under its lock.
    return pc->printer()->read_printed([&](const std::vector<std::uint8_t>& printed) -> std::uint32_t {
      if (printed.size() > UINT32_MAX) return win32::ERROR_INSUFFICIENT_BUFFER;
      *length = static_cast<std::uint32_t>(printed.size());
      if (printed.size() > size) return win32::ERROR_INSUFFICIENT_BUFFER;
      std::transform(printed.begin(), printed.end(), buffer, [](std::uint8_t b) { return static_cast<char>(b); });
      return win32::ERROR_SUCCESS;
    });
  });
}

extern "C" std::int32_t korlix_emulated_record_waveform(korlix_t* k, std::uint8_t lpt, const char* path) {
  if (k == nullptr || path == nullptr || *path == '\0') return set_result(win32::ERROR_INVALID_PARAMETER);
  return set_result_of([&]() -> std::uint32_t {
    korlix::emulated::EmulatedPlatform* pc = emulated_pc();
    if (pc == nullptr) return win32::ERROR_NOT_SUPPORTED;
    const korlix::machine::ParallelPort* port = lpt >= 1 && lpt <= 3 ? pc->parallel_port(lpt) : nullptr;
    if (port == nullptr) return win32::ERROR_INVALID_PARAMETER;
    return k->waveform.start(*port, path);
  });
}

extern "C" std::int32_t korlix_emulated_stop_waveform(korlix_t* k) {
  if (k == nullptr) return set_result(win32::ERROR_INVALID_PARAMETER);
  return set_result_of([&] { return k->waveform.stop(); });
}
