#include "installed_driver.h"

#include <windows.h>

#include <stdexcept>

namespace korlix::wine_test {
namespace {

constexpr const char* kService = "KORLIXHW";
constexpr const char* kOverrides = R"(Software\Wine\AppDefaults\winedevice.exe\DllOverrides)";
constexpr const char* kPipe = R"(\\.\pipe\korlix-emulated-pc)";

// The stage directory as Wine shows the Unix file system: drive Z:.
std::string stage_directory() {
  std::string path = std::string("Z:") + KORLIX_WINE_DRIVER_STAGE;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Where the component's service finds its image: the Windows directory's
// system32\drivers. A 32-bit program on 64-bit Windows names it through
// sysnative, as system32 would lead it to syswow64.
std::string drivers_directory() {
  char windows[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) throw std::runtime_error("GetWindowsDirectoryA failed");
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  return std::string(windows) + (wow64 != FALSE ? R"(\sysnative\drivers\)" : R"(\system32\drivers\)");
}

std::string error_text(const char* what) { return std::string(what) + " failed: error " + std::to_string(GetLastError()); }

void set_hal_override(bool on) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    throw std::runtime_error("cannot open HKCU\\" + std::string(kOverrides));
  }
  static constexpr char kNativeFirst[] = "native,builtin";
  const LONG rc = on ? RegSetValueExA(key, "hal", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNativeFirst),
                                      sizeof kNativeFirst)
                     : RegDeleteValueA(key, "hal");
  RegCloseKey(key);
  if (on && rc != ERROR_SUCCESS) throw std::runtime_error("cannot set the hal override");
}

// Polls the service until it is gone, doing `to_it` to it each time it is
// still there; false when it stays (or the manager cannot be asked).
template <class Action>
bool wait_until_gone(Action&& to_it) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return false;
  bool gone = false;
  for (int attempt = 0; attempt < 100 && !gone; ++attempt) {
    SC_HANDLE service = OpenServiceA(manager, kService, SERVICE_ALL_ACCESS);
    if (service == nullptr) {
      gone = GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
      if (!gone) break;
      continue;
    }
    to_it(service);
    CloseServiceHandle(service);
    Sleep(50);
  }
  CloseServiceHandle(manager);
  return gone;
}

}  // namespace

bool remove_driver_service() {
  return wait_until_gone([](SC_HANDLE service) {
    SERVICE_STATUS status{};
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    DeleteService(service);
  });
}

bool service_goes_away() {
  return wait_until_gone([](SC_HANDLE) {});
}

InstalledDriver::InstalledDriver() {
  if (!remove_driver_service()) throw std::runtime_error("a KORLIXHW service is registered and will not go");
  const std::string from = stage_directory();
  const std::string to = drivers_directory();
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((from + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) throw std::runtime_error(error_text(("listing " + from).c_str()));
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string target = to + found.cFileName;
    if (CopyFileA((from + "\\" + found.cFileName).c_str(), target.c_str(), FALSE) == FALSE) {
      FindClose(search);
      throw std::runtime_error(error_text(("copying to " + target).c_str()));
    }
    installed_.push_back(target);
  } while (FindNextFileA(search, &found) != FALSE);
  FindClose(search);
  set_hal_override(true);
}

InstalledDriver::~InstalledDriver() {
  remove_driver_service();
  set_hal_override(false);
  for (const std::string& file : installed_) DeleteFileA(file.c_str());
}

std::string InstalledDriver::ask_pc(const std::string& command) {
  HANDLE pipe = CreateFileA(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return {};
  DWORD moved = 0;
  WriteFile(pipe, command.data(), static_cast<DWORD>(command.size()), &moved, nullptr);
  std::string answer;
  char chunk[4096];
  while (ReadFile(pipe, chunk, sizeof chunk, &moved, nullptr) != FALSE && moved != 0) answer.append(chunk, moved);
  CloseHandle(pipe);
  return answer;
}

}  // namespace korlix::wine_test
