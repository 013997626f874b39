// What the driver's core tells of its work: each request it carried out or
// refused, in numbers. Where the driver's home keeps a journal (the emulated
// PC's, korlix --trace) it turns them into entries; a kernel may drop them.
#pragma once

#include <array>
#include <cstdint>

#include <korlix/korlixhw/hardware.h>

namespace korlix::korlixhw {

enum class Happening : std::uint8_t {
  unknown_request,  // values: control code
  refused,          // a request the driver turned down, `why` and its numbers
  read_port,        // values: port, width, value read
  write_port,       // values: port, width, value written
  fifo,             // values: port, element count, 1 for words
  port_control,     // values: commands in the list, carried out, 1 when it ran to its end
  mapped,           // values: physical, length; address: where the process sees it
  unmapped,         // values: length; address
  released,         // a handle closed with mappings: values: how many
  identified,       // values: index, 1 when counting the drives present, the drive's position
  identified_other, // values: index, 1 when counting the drives present
  scan_code,        // values: the code
  start_refused,    // a setting could not be read: `detail` says which and why
};

// Why a request was refused, with the numbers each reason shows.
enum class Why : std::uint8_t {
  none,
  sizes,                 // values: input size, output size; the buffer is the function's
  beyond_io_space,       // values: port
  value_too_wide,        // values: value
  forbidden_ports,       // values: port, count
  fifo_count,            // values: count, buffer size
  command_list_size,     // values: size
  forbidden_command,     // values: element, port
  map_outside,           // values: physical, length
  map_too_many,          // values: physical, length
  unmap_unknown,         // values: length; address
  identify_value,        // values: request value
  identify_refused,      // values: index, counting present, position (4: a drive reached another way)
  no_drive,              // values: index, counting present
  scan_code_too_wide,    // values: code
  keyboard_forbidden,    //
  keyboard_busy,         //
  hardware,              // a call to the machine failed; values: port, width (0: not a port access, see `call`)
  caller_not_allowed,    // an opener neither an administrator nor of the allowed group
  users_ports,           // values: port, count; detail: where the administrator's list lives
  users_command,         // values: element, port; detail: as users_ports
};

// The machine call a `Why::hardware` refusal failed in.
enum class HardwareCall : std::uint8_t { in, out, in_string, out_string, stall, map };

struct Event {
  Happening what = Happening::refused;
  Why why = Why::none;
  HardwareCall call = HardwareCall::in;
  std::uint32_t function = 0;
  Status error = kSuccess;
  std::array<std::uint32_t, 4> values{};
  std::uint64_t address = 0;
  // The machine's words on a failed call (Hardware::failure_detail), valid
  // only while the event is reported.
  const char* detail = nullptr;
};

// Where a driver's events go. Called inside the request, in the caller's
// thread; must not call back into the driver.
class Log {
 public:
  virtual void report(const Event& event) noexcept = 0;

 protected:
  Log() = default;
  Log(const Log&) = default;
  Log& operator=(const Log&) = default;
  ~Log() = default;
};

}  // namespace korlix::korlixhw
