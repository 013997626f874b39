// How the journal spells the arguments and results of platform calls.
#pragma once

#include <string>

#include <korlix/base/hex.h>
#include <korlix/win32/types.h>
#include <korlix/win32/types.h>

namespace korlix::in_process::text {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)

using base::hex;
// Quotes the text, or prints NULL for a null pointer.
std::string string_arg(const char* text);
// Names INVALID_HANDLE_VALUE and NULL, and prints any other handle in hex.
std::string handle(HANDLE value);
std::string sc_handle(SC_HANDLE value);
std::string boolean(BOOL value);
std::string error(DWORD code);  // "ERROR_ACCESS_DENIED (5)"
std::string file_access(DWORD access);
std::string share_mode(DWORD share);
std::string disposition(DWORD value);
std::string file_flags(DWORD flags);
// Joins the matching flag names with '|' and prints bits without a name in hex.
std::string sc_manager_access(DWORD access);
std::string service_access(DWORD access);
std::string service_type(DWORD type);
std::string start_type(DWORD type);
std::string error_control(DWORD value);
std::string service_control(DWORD control);
// The same code can decode differently depending on flavour.
std::string control_code(Flavour flavour, DWORD code);

}  // namespace korlix::in_process::text
