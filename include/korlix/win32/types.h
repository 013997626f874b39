// The Win32 types and constants the component uses, written for korlix.
// Names follow the platform's own so that code reads like the Windows code it
// stands for; nothing here comes from a platform header.
#pragma once

#include <cstdint>

namespace korlix::win32 {

using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using LONGLONG = std::int64_t;

// The performance counter's 64-bit values; this surface uses QuadPart only.
union LARGE_INTEGER {
  // LowPart and HighPart name the two 32-bit halves of the same count. HighPart is signed, so
  // together they carry the same signed 64-bit value as QuadPart. Which half lies over which bytes
  // of QuadPart follows the host's byte order.
  struct {
    DWORD LowPart;
    std::int32_t HighPart;
  } u;
  // The whole 64-bit value; reading and writing only this member never depends on the host's byte
  // order.
  LONGLONG QuadPart;
};

// The two families of Windows: they load a driver differently (a kernel
// driver service on NT, a VxD on 9x) and lay out its control codes
// differently.
enum class Flavour : std::uint8_t { nt, win9x };

// Handles are full pointer width on every build, so INVALID_HANDLE_VALUE keeps
// all its bits and a failed open never compares equal to a real handle.
using HANDLE = void*;
// Declared and never defined, so SC_HANDLE is a pointer type of its own. The compiler refuses to
// pass a file HANDLE where a service handle is wanted, or the reverse, and nothing can dereference
// one.
struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

// Win32 expects nLength to hold sizeof(SECURITY_ATTRIBUTES) before the structure is passed to a
// call.
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Kept incomplete: only the pointer type LPOVERLAPPED can be named, and no OVERLAPPED object can
// be built.
struct OVERLAPPED;  // never used here: every request is synchronous
using LPOVERLAPPED = OVERLAPPED*;

// Seven DWORDs in the platform's order, filled in by a status query. dwCurrentState holds one of
// the SERVICE_STOPPED to SERVICE_RUNNING values below, and dwControlsAccepted is a mask such as
// SERVICE_ACCEPT_STOP.
struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

// The type names of the calls, as members: a class whose functions read as
// Win32 calls (a platform backend, the emulated Windows) inherits them.
struct TypeNames {
  using BOOL = ::korlix::win32::BOOL;
  using DWORD = ::korlix::win32::DWORD;
  using UINT = ::korlix::win32::UINT;
  using LPSTR = ::korlix::win32::LPSTR;
  using LPCSTR = ::korlix::win32::LPCSTR;
  using LPVOID = ::korlix::win32::LPVOID;
  using LPDWORD = ::korlix::win32::LPDWORD;
  using LARGE_INTEGER = ::korlix::win32::LARGE_INTEGER;
  using HANDLE = ::korlix::win32::HANDLE;
  using SC_HANDLE = ::korlix::win32::SC_HANDLE;
  using LPSECURITY_ATTRIBUTES = ::korlix::win32::LPSECURITY_ATTRIBUTES;
  using LPOVERLAPPED = ::korlix::win32::LPOVERLAPPED;
  using LPSERVICE_STATUS = ::korlix::win32::LPSERVICE_STATUS;
};

// Win32 reads any nonzero BOOL as true, so a result is tested against kFalse, not compared with
// kTrue.
inline constexpr BOOL kTrue = 1;
inline constexpr BOOL kFalse = 0;

// -1 goes through intptr_t so the pointer gets every bit set at full pointer width, for example
// 0xFFFFFFFFFFFFFFFF on a 64-bit build. It is a function rather than a constant because
// reinterpret_cast is not allowed in a constant expression.
inline HANDLE invalid_handle_value() noexcept {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));  // NOLINT(performance-no-int-to-ptr)
}

// CreateFileA
inline constexpr DWORD GENERIC_READ = 0x80000000u;
// Access bits combine with |: GENERIC_READ | GENERIC_WRITE is 0xC0000000.
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001u;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
// Creation dispositions 1 to 5 are single choices for one argument, not flags, so they are never
// combined with |.
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
// Attribute and flag bits share one argument and do combine: FILE_ATTRIBUTE_NORMAL |
// FILE_FLAG_DELETE_ON_CLOSE is 0x04000080.
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;

// Service control manager
inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001u;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002u;
// A superset of the two rights above: 0xF003F & 0x3 is 0x3, so it also grants SC_MANAGER_CONNECT
// and SC_MANAGER_CREATE_SERVICE.
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003Fu;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004u;
inline constexpr DWORD SERVICE_START = 0x0010u;
inline constexpr DWORD SERVICE_STOP = 0x0020u;
inline constexpr DWORD SERVICE_DELETE = 0x00010000u;
// Covers each service right above. 0xF01FF holds 0x4, 0x10 and 0x20 in its low bits and 0x10000 in
// 0xF0000.
inline constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FFu;
// Service types: a kernel driver is registered with SERVICE_KERNEL_DRIVER, a program running as a
// service with SERVICE_WIN32_OWN_PROCESS.
inline constexpr DWORD SERVICE_KERNEL_DRIVER = 0x00000001u;
inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010u;
// Start types 0 to 4 are one value each; a loader started on request uses SERVICE_DEMAND_START
// (3).
inline constexpr DWORD SERVICE_BOOT_START = 0;
inline constexpr DWORD SERVICE_SYSTEM_START = 1;
inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;
inline constexpr DWORD SERVICE_ERROR_IGNORE = 0;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;
// Control codes, states and the accept mask belong to different fields. SERVICE_CONTROL_STOP,
// SERVICE_STOPPED and SERVICE_ACCEPT_STOP are all 1, so the compiler cannot catch a mix-up between
// them.
inline constexpr DWORD SERVICE_CONTROL_STOP = 1;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_ACCEPT_STOP = 1;

// Error codes returned by GetLastError
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_BAD_UNIT = 20;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
// The list is not in numeric order; what matters is that each value is distinct, which the switch
// in error_name enforces.
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_INVALID_IMAGE_HASH = 577;
inline constexpr DWORD ERROR_DRIVER_BLOCKED = 1275;
inline constexpr DWORD ERROR_NOACCESS = 998;
inline constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
inline constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
inline constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
inline constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
inline constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
inline constexpr DWORD ERROR_SERVICE_EXISTS = 1073;
inline constexpr DWORD ERROR_INVALID_SERVICE_ACCOUNT = 1057;
inline constexpr DWORD ERROR_IO_DEVICE = 1117;
inline constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;

// The symbolic name of an error code ("ERROR_ACCESS_DENIED"), or an empty
// string for a code this layer does not name.
constexpr const char* error_name(DWORD code) noexcept {
  // Every case label must differ, so a new constant that equals an existing code makes this switch
  // fail to compile. The order of the cases does not matter.
  switch (code) {
    case ERROR_SUCCESS: return "ERROR_SUCCESS";
    case ERROR_INVALID_FUNCTION: return "ERROR_INVALID_FUNCTION";
    case ERROR_PRIVILEGE_NOT_HELD: return "ERROR_PRIVILEGE_NOT_HELD";
    case ERROR_BAD_UNIT: return "ERROR_BAD_UNIT";
    case ERROR_NOT_READY: return "ERROR_NOT_READY";
    case ERROR_WRITE_FAULT: return "ERROR_WRITE_FAULT";
    case ERROR_SEM_TIMEOUT: return "ERROR_SEM_TIMEOUT";
    case ERROR_FILE_NOT_FOUND: return "ERROR_FILE_NOT_FOUND";
    case ERROR_PATH_NOT_FOUND: return "ERROR_PATH_NOT_FOUND";
    case ERROR_TOO_MANY_OPEN_FILES: return "ERROR_TOO_MANY_OPEN_FILES";
    case ERROR_ACCESS_DENIED: return "ERROR_ACCESS_DENIED";
    case ERROR_INVALID_HANDLE: return "ERROR_INVALID_HANDLE";
    case ERROR_NOT_ENOUGH_MEMORY: return "ERROR_NOT_ENOUGH_MEMORY";
    case ERROR_INVALID_DATA: return "ERROR_INVALID_DATA";
    case ERROR_GEN_FAILURE: return "ERROR_GEN_FAILURE";
    case ERROR_SHARING_VIOLATION: return "ERROR_SHARING_VIOLATION";
    case ERROR_NOT_SUPPORTED: return "ERROR_NOT_SUPPORTED";
    case ERROR_BUSY: return "ERROR_BUSY";
    case ERROR_IO_DEVICE: return "ERROR_IO_DEVICE";
    case ERROR_INVALID_PARAMETER: return "ERROR_INVALID_PARAMETER";
    case ERROR_CALL_NOT_IMPLEMENTED: return "ERROR_CALL_NOT_IMPLEMENTED";
    case ERROR_INSUFFICIENT_BUFFER: return "ERROR_INSUFFICIENT_BUFFER";
    case ERROR_INVALID_NAME: return "ERROR_INVALID_NAME";
    case ERROR_ALREADY_EXISTS: return "ERROR_ALREADY_EXISTS";
    case ERROR_BAD_EXE_FORMAT: return "ERROR_BAD_EXE_FORMAT";
    case ERROR_INVALID_IMAGE_HASH: return "ERROR_INVALID_IMAGE_HASH";
    case ERROR_DRIVER_BLOCKED: return "ERROR_DRIVER_BLOCKED";
    case ERROR_NOACCESS: return "ERROR_NOACCESS";
    case ERROR_INVALID_SERVICE_CONTROL: return "ERROR_INVALID_SERVICE_CONTROL";
    case ERROR_SERVICE_REQUEST_TIMEOUT: return "ERROR_SERVICE_REQUEST_TIMEOUT";
    case ERROR_SERVICE_ALREADY_RUNNING: return "ERROR_SERVICE_ALREADY_RUNNING";
    case ERROR_INVALID_SERVICE_ACCOUNT: return "ERROR_INVALID_SERVICE_ACCOUNT";
    case ERROR_SERVICE_DISABLED: return "ERROR_SERVICE_DISABLED";
    case ERROR_SERVICE_DOES_NOT_EXIST: return "ERROR_SERVICE_DOES_NOT_EXIST";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL: return "ERROR_SERVICE_CANNOT_ACCEPT_CTRL";
    case ERROR_SERVICE_NOT_ACTIVE: return "ERROR_SERVICE_NOT_ACTIVE";
    case ERROR_SERVICE_MARKED_FOR_DELETE: return "ERROR_SERVICE_MARKED_FOR_DELETE";
    case ERROR_SERVICE_EXISTS: return "ERROR_SERVICE_EXISTS";
    // A code not named here, such as 1234, gives an empty literal and never null. Each branch
    // returns a string literal, so the result can be put into a std::string or printed without a
    // check.
    default: return "";
  }
}

}  // namespace korlix::win32
