// The C interface's view of the embedded emulated PC, for programs that run
// on it and want to see what their ports did: the printer's paper.

#include <korlix.h>

#include <algorithm>

#include <korlix/emulated/platform.h>
#include <korlix/machine/devices/printer.h>
#include <korlix/platform/backend.h>
#include <korlix/win32/types.h>

#include "result.h"

namespace {

namespace win32 = korlix::win32;

// The process's emulated PC, created on first use as any call would; null
// when the process runs on another platform.
korlix::emulated::EmulatedPlatform* emulated_pc() {
  korlix::platform::current();
  return korlix::emulated::default_platform();
}

}  // namespace

extern "C" std::int32_t korlix_emulated_printer_output(char* buffer, std::uint32_t size, std::uint32_t* length) {
  using korlix::capi::finish;
  if (length == nullptr || (buffer == nullptr && size != 0)) return finish(win32::ERROR_INVALID_PARAMETER);
  try {
    korlix::emulated::EmulatedPlatform* pc = emulated_pc();
    if (pc == nullptr || pc->printer() == nullptr) return finish(win32::ERROR_NOT_SUPPORTED);
    const auto& printed = pc->printer()->printed();
    if (printed.size() > UINT32_MAX) return finish(win32::ERROR_INSUFFICIENT_BUFFER);
    *length = static_cast<std::uint32_t>(printed.size());
    if (printed.size() > size) return finish(win32::ERROR_INSUFFICIENT_BUFFER);
    std::transform(printed.begin(), printed.end(), buffer, [](std::uint8_t b) { return static_cast<char>(b); });
    return finish(win32::ERROR_SUCCESS);
  } catch (...) {
    return finish(win32::ERROR_GEN_FAILURE);
  }
}
