// The C interface's parallel ports: those the driver found, the choice of
// one by its address, and trigger pulses on it.

#include <korlix.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <korlix/inspect.h>
#include <korlix/ports_found.h>
#include <korlix/triggers/pulse.h>

#include "component_call.h"

namespace {

namespace win32 = korlix::win32;
using korlix::capi::Link;
using korlix::capi::run_on_component;
using korlix::capi::set_result;
using Port_32::TKorlix;

// Copies field by field into the C record, zeroed first so that any padding is defined. The bool
// becomes 1 or 0, and the found_in enum is narrowed to a byte.
korlix_parallel_port port_to_c(const korlix::FoundPort& from) noexcept {
  korlix_parallel_port port{};
  port.base = from.base;
  port.extended = from.extended;
  port.found_in = static_cast<std::uint8_t>(from.found_in);
  port.lpt_number = from.lpt_number;
  port.pci_bus = from.pci_bus;
  port.pci_device = from.pci_device;
  port.pci_function = from.pci_function;
  port.held_elsewhere = from.held_elsewhere ? 1 : 0;
  port.pci_vendor = from.pci_vendor;
  port.pci_device_id = from.pci_device_id;
  // A port with no parport number reads -1 in C.
  port.parport = from.parport ? static_cast<std::int16_t>(*from.parport) : std::int16_t{-1};
  return port;
}

// The ports found, or why there are none to look at (a failed request).
std::optional<std::vector<korlix::FoundPort>> ports_found(TKorlix& c, std::uint32_t& error) {
  auto ports = korlix::found_parallel_ports(c);
  // error is left as the caller set it on success, so callers start it at ERROR_SUCCESS. On
  // failure it takes the platform's last error that the failed request left.
  if (!ports) error = win32::GetLastError();
  return ports;
}

}  // namespace

extern "C" {

// Count-then-fill: *count gets the number found even when it does not fit. For 3 ports, a call
// with capacity 0 returns 0 with ERROR_INSUFFICIENT_BUFFER and *count 3, and a second call with
// capacity 3 fills the array.
std::int32_t korlix_parallel_ports(korlix_t* k, korlix_parallel_port* ports, std::uint32_t capacity,
                                   std::uint32_t* count) {
  // A null array is allowed only with capacity 0, the sizing call.
  if (count == nullptr || (ports == nullptr && capacity != 0)) return set_result(win32::ERROR_INVALID_PARAMETER);
  return run_on_component(k, Link::open, [&](TKorlix& c) -> std::uint32_t {
    std::uint32_t error = win32::ERROR_SUCCESS;
    const auto found = ports_found(c, error);
    if (!found) return error;
    *count = static_cast<std::uint32_t>(found->size());
    // When the ports do not fit, nothing is copied into the caller's array.
    if (found->size() > capacity) return win32::ERROR_INSUFFICIENT_BUFFER;
    std::transform(found->begin(), found->end(), ports, port_to_c);
    return win32::ERROR_SUCCESS;
  });
}

const char* korlix_system_port_owner(std::uint16_t base) { return korlix::system_port_owner(base); }

std::int32_t korlix_select_parallel_port(korlix_t* k, std::uint16_t base, std::uint8_t force) {
  return run_on_component(k, Link::open, [&](TKorlix& c) -> std::uint32_t {
    // A base of 0 drops the choice, and korlix_pulse goes back to the LPT number's port.
    if (base == 0) {
      k->chosen_port = 0;
      return win32::ERROR_SUCCESS;
    }
    // A base above 0xFFFD is refused so that base + 2 stays within 16 bits; 0xFFFE, for one,
    // fails. A base that system_port_owner names is refused whether forced or not.
    if (korlix::system_port_owner(base) != nullptr || base > 0xFFFF - 2) return win32::ERROR_INVALID_PARAMETER;
    // Unless forced, the base must be one the driver's list holds. That needs a list request, and
    // its error becomes the call's.
    if (force == 0) {
      std::uint32_t error = win32::ERROR_SUCCESS;
      const auto found = ports_found(c, error);
      if (!found) return error;
      const bool listed = std::any_of(found->begin(), found->end(),
                                      [&](const korlix::FoundPort& port) { return port.base == base; });
      if (!listed) return win32::ERROR_INVALID_PARAMETER;
    }
    k->chosen_port = base;
    return win32::ERROR_SUCCESS;
  });
}

std::int32_t korlix_pulse(korlix_t* k, std::uint8_t value, double seconds, std::uint8_t rest, double* achieved) {
  // The width is checked before the link is touched, so a bad width never reaches the port.
  if (korlix::triggers::check_width(seconds) != korlix::triggers::WidthProblem::none) {
    return set_result(win32::ERROR_INVALID_PARAMETER);
  }
  double held = 0;
  const std::int32_t ok = run_on_component(k, Link::open, [&](TKorlix& c) -> std::uint32_t {
    // The chosen port wins; otherwise the LPT number's base, which is 0 when it names none.
    const Port_32::Word port = k->chosen_port != 0 ? k->chosen_port : Port_32::TKorlixInspector::LPTBase(c);
    if (port == 0) return win32::ERROR_INVALID_PARAMETER;  // the LPT number names no port
    const std::optional<double> width = korlix::triggers::pulse(c, port, value, seconds, rest);
    if (!width) return win32::ERROR_NOT_SUPPORTED;  // no counter to hold it on
    held = *width;
    return win32::ERROR_SUCCESS;
  });
  // *achieved is written only on success and stays as it was otherwise.
  if (ok != 0 && achieved != nullptr) *achieved = held;
  return ok;
}

}  // extern "C"
