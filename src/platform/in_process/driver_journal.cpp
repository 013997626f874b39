/*
 * Turns driver Events into journal entries. A port access (read, write, fifo or port control) is
 * stored as four raw numbers plus a format function, and its text is built only when the journal
 * is read. Other happenings are written as text at once. A refusal also gets a reason picked by
 * its Why, which is set as the error detail as well. When memory runs out, the entry is dropped,
 * and report itself does not throw.
 */
#include "driver_journal.h"

#include <new>
#include <string>
#include <utility>

#include <korlix/base/hex.h>
#include <korlix/korlixhw/protocol.h>
#include <korlix/platform/error_detail.h>
#include <korlix/win32/types.h>

namespace korlix::in_process {
namespace {

using base::hex;
using korlixhw::Event;
using korlixhw::Happening;
using korlixhw::Why;
using machine::JournalEntry;
using machine::JournalText;
using machine::Source;
namespace function = korlixhw::function;

// The function a port access was made for, kept as its number.
std::string function_of(const JournalEntry& entry) {
  // values[3] holds the function number, which report copies in from e.function.
  return korlixhw::function_name(static_cast<std::uint32_t>(entry.values[3]));
}

// values: port, width in bytes, value read, the function
void format_read_port(const JournalEntry& entry, JournalText& text) {
  text.call = function_of(entry);
  text.args = "port " + hex(entry.values[0], 4);
  // The value gets two hex digits per byte of width: a 2-byte read of 0x1234 shows four digits.
  text.result = hex(entry.values[2], 2 * static_cast<int>(entry.values[1]));
}

// values: port, width in bytes, value written, the function
void format_write_port(const JournalEntry& entry, JournalText& text) {
  text.call = function_of(entry);
  text.args = "port " + hex(entry.values[0], 4) + ", value " + hex(entry.values[2], 2 * static_cast<int>(entry.values[1]));
  text.result = "done";
}

// values: port, element count, whether the elements are words, the function
void format_fifo(const JournalEntry& entry, JournalText& text) {
  text.call = function_of(entry);
  text.args = "port " + hex(entry.values[0], 4) + ", " + std::to_string(entry.values[1]) +
              (entry.values[2] != 0 ? " words" : " bytes");
  text.result = "done";
}

// values: commands in the list, commands carried out, whether the list ran
// to its end, the function
void format_port_control(const JournalEntry& entry, JournalText& text) {
  text.call = function_of(entry);
  text.args = std::to_string(entry.values[0]) + " command(s)";
  // values[2] of zero means the list stopped early, so the text notes that the remaining commands
  // were skipped.
  text.result = std::to_string(entry.values[1]) + " carried out" + (entry.values[2] != 0 ? "" : ", the rest skipped");
}

// Returns null for any other happening, and report takes that as the cue to write text instead.
machine::JournalFormat numbers_format(Happening what) {
  switch (what) {
    case Happening::read_port: return format_read_port;
    case Happening::write_port: return format_write_port;
    case Happening::fifo: return format_fifo;
    case Happening::port_control: return format_port_control;
    default: return nullptr;
  }
}

// The buffer a function's sizes are about.
const char* buffer_name(std::uint32_t fn) {
  // Any function not listed falls back to "request block".
  switch (fn) {
    case function::kPortControl: return "command list";
    case function::kReadFifoB:
    case function::kWriteFifoB:
    case function::kReadFifoW:
    case function::kWriteFifoW: return "transfer buffer";
    case function::kIdentify: return "identify request";
    case function::kPutScanCode: return "scan code request";
    default: return "request block";
  }
}

std::string forbidden_ports(std::uint32_t port, std::uint32_t count) {
  // The byte count is shown only when more than one port is involved.
  return "port " + hex(port, 4) + (count > 1 ? " (" + std::to_string(count) + " bytes)" : "") +
         " is not among the ports this driver may touch";
}

// A port outside the users' ports; `source`: where the administrator lists
// more of them.
std::string outside_users_ports(std::uint32_t port, std::uint32_t count, const char* source) {
  // A null or empty source is spelled as "the driver's settings".
  return "port " + hex(port, 4) + (count > 1 ? " (" + std::to_string(count) + " bytes)" : "") +
         " is not among the ports of users who are not administrators: the parallel ports the driver found, and "
         "those an administrator lists in " + (source != nullptr && *source != '\0' ? source : "the driver's settings");
}

std::string position_name(std::uint32_t position) {
  static const char* const kNames[] = {"primary master", "primary slave", "secondary master", "secondary slave"};
  // Positions 0 to 3 are the two legacy channels; anything higher is "another channel".
  return position < 4 ? kNames[position] : "another channel";
}

std::string drive_index(const Event& e) {
  // A nonzero values[1] means the index counts only the drives that are present.
  return "index " + std::to_string(e.values[0]) + (e.values[1] != 0 ? " among the drives present" : "");
}

std::string physical_range(const Event& e) {
  return "physical " + hex(e.values[0], 8) + ", " + std::to_string(e.values[1]) + " bytes";
}

std::string address_range(const Event& e) {
  // Unlike physical_range, the start here comes from e.address, and the length from values[0].
  return "address " + hex(e.address, 8) + ", " + std::to_string(e.values[0]) + " bytes";
}

std::string with_detail(std::string text, const Event& e) {
  // The detail is added only when it is non-null and non-empty.
  if (e.detail != nullptr && *e.detail != '\0') text += std::string(": ") + e.detail;
  return text;
}

// A machine call that failed, in the words of its kind.
std::string hardware_failure(const Event& e) {
  using korlixhw::HardwareCall;
  switch (e.call) {
    case HardwareCall::in:
    case HardwareCall::in_string: return with_detail("port " + hex(e.values[0], 4) + ": reading it failed", e);
    case HardwareCall::out:
    case HardwareCall::out_string: return with_detail("port " + hex(e.values[0], 4) + ": writing it failed", e);
    case HardwareCall::stall: return with_detail("a pause of " + std::to_string(e.values[0]) + " microseconds failed", e);
    case HardwareCall::map:
      // For a map failure, the detail goes in parentheses, or "(not mapped)" when the detail is
      // null.
      return physical_range(e) + (e.detail != nullptr ? std::string(" (") + e.detail + ")" : std::string(" (not mapped)"));
  }
  // Reached only for a call outside the cases above.
  return with_detail("the machine failed", e);
}

std::string refusal(const Event& e) {
  const auto& v = e.values;
  // Why::none gives an empty reason.
  switch (e.why) {
    case Why::none: break;
    case Why::sizes: return std::string(buffer_name(e.function)) + " of " + std::to_string(v[0]) + "/" + std::to_string(v[1]) + " bytes";
    case Why::beyond_io_space: return "port " + hex(v[0]) + " beyond the I/O space";
    case Why::value_too_wide: return "value " + hex(v[0], 8) + " wider than the access";
    case Why::forbidden_ports: return forbidden_ports(v[0], v[1]);
    case Why::fifo_count: return "count " + std::to_string(v[0]) + " does not fit a buffer of " + std::to_string(v[1]);
    case Why::command_list_size: return "command list of " + std::to_string(v[0]) + " bytes";
    case Why::forbidden_command: return "command " + std::to_string(v[0]) + ": " + forbidden_ports(v[1], 1);
    case Why::map_outside: return physical_range(e) + " (outside the BIOS data area)";
    case Why::map_too_many: return physical_range(e) + " (too many mappings on this handle)";
    case Why::unmap_unknown: return address_range(e) + " (not mapped on this handle)";
    case Why::identify_value: return "request value " + hex(v[0], 8);
    case Why::identify_refused:
      // A position of 4 or more omits the drive's place and just says "the drive".
      return drive_index(e) + (v[2] < 4 ? ": the drive at " + position_name(v[2]) : std::string(": the drive")) +
             " refused IDENTIFY DEVICE";
    case Why::no_drive: return drive_index(e) + ": no drive";
    case Why::scan_code_too_wide: return "scan code " + hex(v[0], 8) + " wider than a byte";
    case Why::keyboard_forbidden: return "the keyboard controller's ports are not among the ports this driver may touch";
    case Why::keyboard_busy: return "the keyboard controller stays busy";
    case Why::hardware: return hardware_failure(e);
    case Why::caller_not_allowed: return "the opener is neither an administrator nor of the group the device lets in";
    // Here e.detail names where the administrator's port list lives.
    case Why::users_ports: return outside_users_ports(v[0], v[1], e.detail);
    case Why::users_command: return "command " + std::to_string(v[0]) + ": " + outside_users_ports(v[1], 1, e.detail);
  }
  return "";
}

}  // namespace

void DriverJournal::report(const Event& e) noexcept {
  // Port accesses take this path without building any string, so it needs no memory for text.
  if (const machine::JournalFormat format = numbers_format(e.what)) {
    // Every port access comes this way: numbers now, words when read.
    journal_.record_in_place(Source::driver, [&](machine::JournalRecord& r) {
      r.format = format;
      r.values[0] = e.values[0];
      r.values[1] = e.values[1];
      r.values[2] = e.values[2];
      // The function number is stored as a fourth value, where function_of reads it back.
      r.values[3] = e.function;
    });
    return;
  }
  const char* name = korlixhw::function_name(e.function);
  // Text, for what happens now and then. Text needs memory: where there is
  // none, the entry is lost, not the request.
  try {
    // Each case builds strings that may throw bad_alloc; the empty catch below drops the entry and
    // leaves the request alone.
    switch (e.what) {
      case Happening::unknown_request:
        journal_.record(Source::driver, "unknown request", "control code " + hex(e.values[0], 8), "refused", e.error,
                        true);
        return;
      case Happening::refused: {
        // The same reason text becomes the error detail and the journal arguments. The result says
        // "failed" for a hardware fault and "refused" otherwise.
        std::string why = refusal(e);
        platform::set_error_detail(std::string(name) + ": " + why);
        journal_.record(Source::driver, name, std::move(why),
                        std::string(e.why == Why::hardware ? "failed (" : "refused (") + win32::error_name(e.error) + ")",
                        e.error, true);
        return;
      }
      case Happening::mapped:
        journal_.record(Source::driver, "map", physical_range(e), "mapped at " + hex(e.address, 8));
        return;
      case Happening::unmapped: journal_.record(Source::driver, "unmap", address_range(e), "released"); return;
      case Happening::released:
        journal_.record(Source::driver, "close", "handle closed with " + std::to_string(e.values[0]) + " mapping(s)",
                        "released");
        return;
      case Happening::identified:
        journal_.record(Source::driver, "identify", drive_index(e), "the drive at " + position_name(e.values[2]));
        return;
      case Happening::identified_other:
        journal_.record(Source::driver, "identify", drive_index(e),
                        "drive " + std::to_string(e.values[0]) + " beyond the legacy channels");
        return;
      case Happening::start_refused:
        // With no detail, the error detail is left untouched and the journal arguments are empty.
        if (e.detail != nullptr) platform::set_error_detail(e.detail);
        journal_.record(Source::driver, "start", e.detail != nullptr ? e.detail : "",
                        std::string("refused (") + win32::error_name(e.error) + ")", e.error, true);
        return;
      case Happening::scan_code:
        journal_.record(Source::driver, "put scan code", hex(e.values[0], 2), "in the keyboard controller");
        return;
      // Any other happening is not recorded.
      default: return;
    }
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace korlix::in_process
