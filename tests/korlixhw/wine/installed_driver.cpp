#include "installed_driver.h"

#include <windows.h>

#include <stdexcept>

#include "control_channel.h"

namespace korlix::wine_test {
namespace {

constexpr const char* kService = "KORLIXHW";
constexpr const char* kOverrides = R"(Software\Wine\AppDefaults\winedevice.exe\DllOverrides)";

// The stage directory as Wine shows the Unix file system: drive Z:.
std::string stage_directory() {
  std::string path = std::string("Z:") + KORLIX_WINE_DRIVER_STAGE;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Where the component's service finds its image: the Windows directory's
// system32\drivers. For a 32-bit program on 64-bit Windows that name leads
// to syswow64\drivers, and it names the real one through sysnative. The
// service manager, a 64-bit program, reads the image there to learn its
// kind; a 32-bit driver then runs in the 32-bit winedevice.exe, which finds
// it (and the HAL beside it) through the same redirection as this program:
// so a 32-bit program puts the files in both.
std::vector<std::string> drivers_directories() {
  char windows[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) throw std::runtime_error("GetWindowsDirectoryA failed");
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  std::vector<std::string> directories{std::string(windows) + R"(\system32\drivers\)"};
  if (wow64 != FALSE) directories.push_back(std::string(windows) + R"(\sysnative\drivers\)");
  return directories;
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
  try {
    const std::string from = stage_directory();
    for (const std::string& to : drivers_directories()) copy_stage(from, to);
    set_hal_override(true);
  } catch (...) {
    remove_files();
    throw;
  }
}

void InstalledDriver::remove_files() noexcept {
  for (const std::string& file : installed_) DeleteFileA(file.c_str());
  installed_.clear();
}

void InstalledDriver::copy_stage(const std::string& from, const std::string& to) {
  // A new prefix's syswow64 has no drivers folder yet.
  if (CreateDirectoryA(to.c_str(), nullptr) == FALSE && GetLastError() != ERROR_ALREADY_EXISTS) {
    throw std::runtime_error(error_text(("creating " + to).c_str()));
  }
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
}

InstalledDriver::~InstalledDriver() {
  remove_driver_service();
  try {
    set_hal_override(false);
  } catch (...) {  // NOLINT(bugprone-empty-catch): nothing to undo there
  }
  remove_files();
}

std::string InstalledDriver::ask_pc(const std::string& command) {
  HANDLE pipe = CreateFileA(kControlPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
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
