/*
 * Turns Win32 argument and result values into the words the journal shows. Known constants are
 * spelled by name; any other value falls back to a number, decimal or hex depending on the helper.
 * Flag sets go through flag_names, which joins names with '|' and leaves any bits it cannot name
 * in hex.
 */
#include "call_text.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include <korlix/korlixhw/protocol.h>

namespace korlix::in_process::text {
namespace {

// Names are tried in the order given. A name matches only when all of its bits are set, and those
// bits are then cleared. Listing SERVICE_ALL_ACCESS first therefore prints full access as that one
// name, instead of repeating SERVICE_START and the other rights it contains.
std::string flag_names(DWORD value, std::initializer_list<std::pair<DWORD, const char*>> names) {
  if (value == 0) return "0";
  std::string out;
  for (const auto& [bit, name] : names) {
    // Without bit != 0, a name whose value is zero would match every value.
    if ((value & bit) == bit && bit != 0) {
      if (!out.empty()) out += '|';
      out += name;
      value &= ~bit;
    }
  }
  // Bits left over, e.g. access 0x1 with only the GENERIC names listed, are printed in hex after
  // the names.
  if (value != 0) {
    if (!out.empty()) out += '|';
    out += hex(value);
  }
  return out;
}

}  // namespace

std::string string_arg(const char* value) { return value == nullptr ? "NULL" : "\"" + std::string(value) + "\""; }

std::string handle(HANDLE value) {
  // INVALID_HANDLE_VALUE is tested first because it is a non-null value that would otherwise print
  // as plain hex.
  if (value == invalid_handle_value()) return "INVALID_HANDLE_VALUE";
  if (value == nullptr) return "NULL";
  return hex(reinterpret_cast<std::uintptr_t>(value));
}

std::string sc_handle(SC_HANDLE value) {
  return value == nullptr ? "NULL" : hex(reinterpret_cast<std::uintptr_t>(value));
}

std::string boolean(BOOL value) { return value != 0 ? "TRUE" : "FALSE"; }

std::string error(DWORD code) {
  const char* name = error_name(code);
  // A code with no known name prints as "error (n)"; a known one prints its name followed by the
  // number in parentheses.
  return (*name != '\0' ? std::string(name) + " " : std::string("error ")) + "(" + std::to_string(code) + ")";
}

std::string file_access(DWORD access) {
  return flag_names(access, {{GENERIC_READ, "GENERIC_READ"}, {GENERIC_WRITE, "GENERIC_WRITE"}});
}

std::string share_mode(DWORD share) {
  return flag_names(share, {{FILE_SHARE_READ, "FILE_SHARE_READ"}, {FILE_SHARE_WRITE, "FILE_SHARE_WRITE"}});
}

std::string disposition(DWORD value) {
  switch (value) {
    case CREATE_NEW: return "CREATE_NEW";
    case CREATE_ALWAYS: return "CREATE_ALWAYS";
    case OPEN_EXISTING: return "OPEN_EXISTING";
    case OPEN_ALWAYS: return "OPEN_ALWAYS";
    case TRUNCATE_EXISTING: return "TRUNCATE_EXISTING";
    default: return std::to_string(value);
  }
}

std::string file_flags(DWORD flags) {
  return flag_names(flags, {{FILE_ATTRIBUTE_NORMAL, "FILE_ATTRIBUTE_NORMAL"},
                            {FILE_FLAG_DELETE_ON_CLOSE, "FILE_FLAG_DELETE_ON_CLOSE"}});
}

std::string sc_manager_access(DWORD access) {
  // The combined right comes first, so that its component bits are not printed again on their own.
  return flag_names(access, {{SC_MANAGER_ALL_ACCESS, "SC_MANAGER_ALL_ACCESS"},
                             {SC_MANAGER_CONNECT, "SC_MANAGER_CONNECT"},
                             {SC_MANAGER_CREATE_SERVICE, "SC_MANAGER_CREATE_SERVICE"}});
}

std::string service_access(DWORD access) {
  return flag_names(access, {{SERVICE_ALL_ACCESS, "SERVICE_ALL_ACCESS"},
                             {SERVICE_START, "SERVICE_START"},
                             {SERVICE_STOP, "SERVICE_STOP"},
                             {SERVICE_QUERY_STATUS, "SERVICE_QUERY_STATUS"},
                             {SERVICE_DELETE, "DELETE"}});
}

std::string service_type(DWORD type) {
  // Only these two service types are named; any other type is shown in hex.
  return type == SERVICE_KERNEL_DRIVER       ? "SERVICE_KERNEL_DRIVER"
         : type == SERVICE_WIN32_OWN_PROCESS ? "SERVICE_WIN32_OWN_PROCESS"
                                             : hex(type);
}

std::string start_type(DWORD type) {
  switch (type) {
    case SERVICE_BOOT_START: return "SERVICE_BOOT_START";
    case SERVICE_SYSTEM_START: return "SERVICE_SYSTEM_START";
    case SERVICE_AUTO_START: return "SERVICE_AUTO_START";
    case SERVICE_DEMAND_START: return "SERVICE_DEMAND_START";
    case SERVICE_DISABLED: return "SERVICE_DISABLED";
    default: return std::to_string(type);
  }
}

std::string error_control(DWORD value) {
  return value == SERVICE_ERROR_NORMAL   ? "SERVICE_ERROR_NORMAL"
         : value == SERVICE_ERROR_IGNORE ? "SERVICE_ERROR_IGNORE"
                                         : std::to_string(value);
}

std::string service_control(DWORD control) {
  return control == SERVICE_CONTROL_STOP          ? "SERVICE_CONTROL_STOP"
         : control == SERVICE_CONTROL_INTERROGATE ? "SERVICE_CONTROL_INTERROGATE"
                                                  : std::to_string(control);
}

std::string control_code(Flavour flavour, DWORD code) {
  const auto number = korlixhw::decode_control_code(flavour, code);
  // The code is always shown as eight hex digits. When decode_control_code recognises it for this
  // flavour, the KORLIXHW function number and name are appended.
  if (!number) return hex(code, 8);
  return hex(code, 8) + " [KORLIXHW " + std::to_string(*number) + ": " +
         std::string(korlixhw::function_name(*number)) + "]";
}

}  // namespace korlix::in_process::text
