// The C interface: each function checks its arguments, calls the one TKorlix
// operation it is named after, and turns what happened into 1 or 0 and the
// thread's last error. The component itself does not report failures: an
// operation whose driver request or platform call failed leaves the
// platform's last error set, so each call starts with it cleared and looks
// at it afterwards.

#include <korlix.h>

#include <Port_32.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <korlix/inspect.h>
#include <korlix/platform/default_choice.h>
#include <korlix/platform/win32_calls.h>

#include "component_call.h"
#include "error_text.h"
#include "object.h"
#include "result.h"

namespace {

namespace win32 = korlix::win32;
using korlix::capi::Link;
using korlix::capi::read_into;
using korlix::capi::run_on_component;
using korlix::capi::run_on_open_link;
using korlix::capi::run_with_buffer;
using korlix::capi::set_result;
using Port_32::TKorlix;

constexpr std::uint8_t kFirstPin = 1;
constexpr std::uint8_t kLastPin = 17;

bool valid_pin(std::uint8_t pin) noexcept { return pin >= kFirstPin && pin <= kLastPin; }

// A drive's text as a C string: the drive's bytes up to the array's end,
// NUL-ended (a NUL the drive stored ends it early).
template <std::size_t Capacity, std::size_t Size>
void copy_text(const Port_32::ShortString<Capacity>& from, char (&to)[Size]) noexcept {
  static_assert(Size == Capacity + 1, "room for every character and the NUL");
  const std::string_view text = from.view();
  std::memcpy(to, text.data(), text.size());
  to[text.size()] = '\0';
}

// A run read lands in a buffer of its own and reaches the caller's only
// when the whole run succeeded: the component leaves zeros where a refused
// read would have put bytes, and a C caller's buffer stays as it was.
template <class Read>
std::int32_t read_run(korlix_t* k, std::uint16_t count, std::size_t width, void* buffer, Read&& read,
                      const char* call = __builtin_FUNCTION()) noexcept {
  if (buffer == nullptr && count != 0) return set_result(win32::ERROR_INVALID_PARAMETER, call);
  std::vector<std::uint8_t> run;
  try {
    run.resize(std::size_t{count} * width);
  } catch (const std::bad_alloc&) {
    return set_result(win32::ERROR_NOT_ENOUGH_MEMORY, call);
  }
  const std::int32_t ok = run_on_open_link(k, [&](TKorlix& c) { read(c, run.data()); }, call);
  if (ok != 0 && !run.empty()) std::memcpy(buffer, run.data(), run.size());
  return ok;
}

korlix_hdd_info to_c(const Port_32::THDDInfo& from) noexcept {
  korlix_hdd_info info{};
  copy_text(from.Model, info.model);
  copy_text(from.SerialNumber, info.serial_number);
  copy_text(from.Revision, info.revision);
  info.no_double_word_io = from.NoDoubleWordIO ? 1 : 0;
  info.buffer_type = from.BufferType;
  info.buffer_size = from.BufferSize;
  info.ecc_bytes = from.ECCBytes;
  info.max_multiple_sectors = from.MaxMultipleSectors;
  info.cylinders = from.Cylinders;
  info.heads = from.Heads;
  info.sectors_per_track = from.SectorsPerTrack;
  return info;
}

#if KORLIX_EDITION_A
constexpr std::int32_t kEdition = 'A';
#else
constexpr std::int32_t kEdition = 'B';
#endif

}  // namespace

extern "C" {

const char* korlix_version(void) { return KORLIX_VERSION; }
std::int32_t korlix_edition(void) { return kEdition; }
std::uint32_t korlix_last_error(void) { return korlix::capi::last_error(); }
const char* korlix_error_text(std::uint32_t code) { return korlix::capi::error_text(code); }
const char* korlix_error_detail(void) { return korlix::capi::last_error_detail(); }

std::int32_t korlix_choose_platform(const char* name, const char* host_ports) {
  using korlix::platform::ChoiceRefused;
  if (name == nullptr) return set_result(win32::ERROR_INVALID_PARAMETER);
  return korlix::capi::set_result_of([&]() -> std::uint32_t {
    switch (korlix::platform::choose_default(name, host_ports != nullptr ? host_ports : "")) {
      case ChoiceRefused::none: return win32::ERROR_SUCCESS;
      case ChoiceRefused::too_late: return win32::ERROR_BUSY;
      case ChoiceRefused::not_in_this_build: return win32::ERROR_NOT_SUPPORTED;
      case ChoiceRefused::unknown_platform:
      case ChoiceRefused::unreadable_ports: return win32::ERROR_INVALID_PARAMETER;
    }
    return win32::ERROR_GEN_FAILURE;
  });
}

korlix_t* korlix_create(void) {
  try {
    korlix_t* k = new korlix_object;
    set_result(win32::ERROR_SUCCESS);
    return k;
  } catch (const std::bad_alloc&) {
    set_result(win32::ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    set_result(win32::ERROR_GEN_FAILURE);
  }
  return nullptr;
}

void korlix_destroy(korlix_t* k) {
  try {
    delete k;
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor has no one to tell
  }
}

std::int32_t korlix_open_driver(korlix_t* k) {
  return run_on_component(k, Link::any, [](TKorlix& c) -> std::uint32_t {
    if (c.OpenDriver()) return win32::ERROR_SUCCESS;
    // The open tried several calls; the last one's error tells why it gave
    // up, but a failure must not pass for success if none was left.
    const std::uint32_t error = win32::GetLastError();
    return error != win32::ERROR_SUCCESS ? error : win32::ERROR_GEN_FAILURE;
  });
}

// Closing undoes what the open did to the driver service as far as it can;
// the link is closed whatever that meets, and a service that could not be
// stopped or removed fails the call with the error that stopped it.
std::int32_t korlix_close_driver(korlix_t* k) {
  return run_on_component(k, Link::any, [](TKorlix& c) -> std::uint32_t {
    if (!c.ActiveHW()) return win32::ERROR_SUCCESS;
    c.CloseDriver();
    return win32::GetLastError();
  });
}

std::int32_t korlix_get_active_hw(korlix_t* k, std::uint8_t* active) {
  return read_into(k, Link::any, active, [](TKorlix& c) { return c.ActiveHW() ? 1 : 0; });
}
std::int32_t korlix_get_hard_access(korlix_t* k, std::uint8_t* hard_access) {
  return read_into(k, Link::any, hard_access, [](TKorlix& c) { return c.HardAccess() ? 1 : 0; });
}
std::int32_t korlix_set_hard_access(korlix_t* k, std::uint8_t hard_access) {
  return run_on_component(k, Link::any, [&](TKorlix& c) {
    c.SetHardAccess(hard_access != 0);
    return win32::ERROR_SUCCESS;
  });
}
std::int32_t korlix_get_lpt_number(korlix_t* k, std::uint8_t* number) {
  return read_into(k, Link::any, number, [](TKorlix& c) { return c.LPTNumber(); });
}
// The component ignores a number its table has no port for; a caller must
// hear that the port did not change.
std::int32_t korlix_set_lpt_number(korlix_t* k, std::uint8_t number) {
  return run_on_component(k, Link::open, [&](TKorlix& c) {
    c.SetLPTNumber(number);
    return c.LPTNumber() == number ? win32::ERROR_SUCCESS : win32::ERROR_INVALID_PARAMETER;
  });
}

std::int32_t korlix_get_lpt_base(korlix_t* k, std::uint16_t* base) {
  return read_into(k, Link::open, base, [](TKorlix& c) { return Port_32::TKorlixInspector::LPTBase(c); });
}

std::int32_t korlix_get_port_b(korlix_t* k, std::uint16_t port, std::uint8_t* value) {
  return read_into(k, Link::open, value, [&](TKorlix& c) { return c.GetPortB(port); });
}
std::int32_t korlix_get_port_w(korlix_t* k, std::uint16_t port, std::uint16_t* value) {
  return read_into(k, Link::open, value, [&](TKorlix& c) { return c.GetPortW(port); });
}
std::int32_t korlix_get_port_l(korlix_t* k, std::uint16_t port, std::uint32_t* value) {
  return read_into(k, Link::open, value, [&](TKorlix& c) { return c.GetPortL(port); });
}
std::int32_t korlix_set_port_b(korlix_t* k, std::uint16_t port, std::uint8_t value) {
  return run_on_open_link(k, [&](TKorlix& c) { c.SetPortB(port, value); });
}
std::int32_t korlix_set_port_w(korlix_t* k, std::uint16_t port, std::uint16_t value) {
  return run_on_open_link(k, [&](TKorlix& c) { c.SetPortW(port, value); });
}
std::int32_t korlix_set_port_l(korlix_t* k, std::uint16_t port, std::uint32_t value) {
  return run_on_open_link(k, [&](TKorlix& c) { c.SetPortL(port, value); });
}

std::int32_t korlix_read_port_fifo(korlix_t* k, std::uint16_t port, std::uint16_t count, void* buffer) {
  return read_run(k, count, 1, buffer, [&](TKorlix& c, void* run) { c.ReadPortFIFO(port, count, run); });
}
std::int32_t korlix_write_port_fifo(korlix_t* k, std::uint16_t port, std::uint16_t count, const void* buffer) {
  return run_with_buffer(k, count, buffer, [&](TKorlix& c) { c.WritePortFIFO(port, count, buffer); });
}
std::int32_t korlix_read_port_wfifo(korlix_t* k, std::uint16_t port, std::uint16_t count, void* buffer) {
  return read_run(k, count, 2, buffer, [&](TKorlix& c, void* run) { c.ReadPortWFIFO(port, count, run); });
}
std::int32_t korlix_write_port_wfifo(korlix_t* k, std::uint16_t port, std::uint16_t count, const void* buffer) {
  return run_with_buffer(k, count, buffer, [&](TKorlix& c) { c.WritePortWFIFO(port, count, buffer); });
}

// The list goes through a copy of the component's own type: the two have
// one layout, but C's struct is not TPortCommand.
std::int32_t korlix_port_control(korlix_t* k, korlix_port_command* commands, std::uint16_t count) {
  static_assert(sizeof(korlix_port_command) == sizeof(Port_32::TPortCommand));
  return run_with_buffer(k, count, commands, [&](TKorlix& c) {
    std::vector<Port_32::TPortCommand> list(count);
    std::transform(commands, commands + count, list.begin(), [](const korlix_port_command& from) {
      return Port_32::TPortCommand{from.command, from.value, from.port};
    });
    c.PortControl(list.data(), count);
    std::transform(list.begin(), list.end(), commands, [](const Port_32::TPortCommand& from) {
      return korlix_port_command{from.Command, from.Value, from.Port};
    });
  });
}

std::int32_t korlix_get_pin(korlix_t* k, std::uint8_t pin, std::uint8_t* level) {
  if (!valid_pin(pin)) return set_result(win32::ERROR_INVALID_PARAMETER);
  return read_into(k, Link::open, level, [&](TKorlix& c) { return c.GetPin(pin) ? 1 : 0; });
}
std::int32_t korlix_set_pin(korlix_t* k, std::uint8_t pin, std::uint8_t level) {
  if (!valid_pin(pin)) return set_result(win32::ERROR_INVALID_PARAMETER);
  return run_on_open_link(k, [&](TKorlix& c) { c.SetPin(pin, level != 0); });
}

std::int32_t korlix_lpt_strobe(korlix_t* k) {
  return run_on_open_link(k, [](TKorlix& c) { c.LPTStrobe(); });
}
std::int32_t korlix_lpt_init(korlix_t* k) {
  return run_on_open_link(k, [](TKorlix& c) { c.LPTInit(); });
}
std::int32_t korlix_lpt_slct_in(korlix_t* k) {
  return run_on_open_link(k, [](TKorlix& c) { c.LPTSlctIn(); });
}
std::int32_t korlix_lpt_autofd(korlix_t* k, std::uint8_t flag) {
  return run_on_open_link(k, [&](TKorlix& c) { c.LPTAutofd(flag != 0); });
}
std::int32_t korlix_get_lpt_ackwl(korlix_t* k, std::uint8_t* level) {
  return read_into(k, Link::open, level, [](TKorlix& c) { return c.GetLPTAckwl() ? 1 : 0; });
}
std::int32_t korlix_get_lpt_busy(korlix_t* k, std::uint8_t* level) {
  return read_into(k, Link::open, level, [](TKorlix& c) { return c.GetLPTBusy() ? 1 : 0; });
}
std::int32_t korlix_get_lpt_paper_end(korlix_t* k, std::uint8_t* level) {
  return read_into(k, Link::open, level, [](TKorlix& c) { return c.GetLPTPaperEnd() ? 1 : 0; });
}
std::int32_t korlix_get_lpt_slct(korlix_t* k, std::uint8_t* level) {
  return read_into(k, Link::open, level, [](TKorlix& c) { return c.GetLPTSlct() ? 1 : 0; });
}
std::int32_t korlix_get_lpt_error(korlix_t* k, std::uint8_t* level) {
  return read_into(k, Link::open, level, [](TKorlix& c) { return c.GetLPTError() ? 1 : 0; });
}

std::int32_t korlix_get_hdd_info(korlix_t* k, std::uint8_t index, std::uint8_t plain_index, korlix_hdd_info* info) {
  // A record of an older or smaller layout than this library's has no room.
  if (info == nullptr || info->size < sizeof(korlix_hdd_info)) return set_result(win32::ERROR_INVALID_PARAMETER);
  const std::uint32_t size = info->size;
#if KORLIX_EDITION_A
  if (plain_index == 0) return set_result(win32::ERROR_NOT_SUPPORTED);
#endif
  return read_into(k, Link::open, info, [&](TKorlix& c) {
    Port_32::THDDInfo record{};
#if KORLIX_EDITION_A
    c.GetHDDInfo(index, record);
#else
    c.GetHDDInfo(index, plain_index != 0, record);
#endif
    korlix_hdd_info filled = to_c(record);
    filled.size = size;  // the caller's record, whatever it holds past ours
    return filled;
  });
}

std::int32_t korlix_put_scan_code(korlix_t* k, std::uint8_t scan_code) {
#if KORLIX_EDITION_A
  return run_on_open_link(k, [&](TKorlix& c) { c.PutScanCode(scan_code); });
#else
  static_cast<void>(k);
  static_cast<void>(scan_code);
  return set_result(win32::ERROR_NOT_SUPPORTED);
#endif
}

}  // extern "C"
