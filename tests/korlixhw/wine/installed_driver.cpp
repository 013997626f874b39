#include "installed_driver.h"

#include <windows.h>

#include <stdexcept>
#include <string_view>

#include "control_channel.h"

namespace korlix::wine_test {
namespace {

constexpr const char* kService = "KORLIXHW";
constexpr std::string_view kDriverFile = "KORLIXHW.SYS";
constexpr const char* kOverrides = R"(Software\Wine\AppDefaults\winedevice.exe\DllOverrides)";

bool wow64() {
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  return wow64 != FALSE;
}

// The system directory as this program sees it: for a 32-bit program,
// syswow64, where the 32-bit winedevice.exe loads its DLLs from.
std::string system_directory() {
  char system[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) throw std::runtime_error("GetSystemDirectoryA failed");
  return std::string(system, length) + "\\";
}

// Tries `move` for a few seconds: a winedevice.exe on its way out may still
// hold the file.
bool move_with_patience(const std::string& from, const std::string& to) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE) return true;
    Sleep(50);
  }
  return false;
}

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
  std::vector<std::string> directories{std::string(windows) + R"(\system32\drivers\)"};
  if (wow64()) directories.push_back(std::string(windows) + R"(\sysnative\drivers\)");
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
    for (const std::string& to : drivers_directories()) copy_stage(from, to, true);
    if (wow64()) stand_in_for_system_hal(from);
    set_hal_override(true);
  } catch (...) {
    remove_files();
    put_back_system_hal();
    throw;
  }
}

void InstalledDriver::stand_in_for_system_hal(const std::string& from) {
  const std::string system = system_directory();
  const std::string hal = system + "hal.dll";
  const std::string saved = hal + ".korlix-saved";
  // A run that ended before putting Wine's HAL back left it saved.
  if (GetFileAttributesA(saved.c_str()) != INVALID_FILE_ATTRIBUTES && !move_with_patience(saved, hal)) {
    throw std::runtime_error(error_text(("putting back " + hal).c_str()));
  }
  if (MoveFileExA(hal.c_str(), saved.c_str(), MOVEFILE_REPLACE_EXISTING) == FALSE) {
    throw std::runtime_error(error_text(("setting aside " + hal).c_str()));
  }
  saved_hal_ = saved;
  copy_stage(from, system, false);
}

void InstalledDriver::put_back_system_hal() noexcept {
  if (saved_hal_.empty()) return;
  move_with_patience(saved_hal_, saved_hal_.substr(0, saved_hal_.size() - std::string_view(".korlix-saved").size()));
  saved_hal_.clear();
}

void InstalledDriver::remove_files() noexcept {
  // A winedevice.exe on its way out may still hold a DLL for a moment.
  for (const std::string& file : installed_) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (DeleteFileA(file.c_str()) != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND) break;
      Sleep(50);
    }
  }
  installed_.clear();
}

void InstalledDriver::copy_stage(const std::string& from, const std::string& to, bool with_driver) {
  // A new prefix's syswow64 has no drivers folder yet.
  if (CreateDirectoryA(to.c_str(), nullptr) == FALSE && GetLastError() != ERROR_ALREADY_EXISTS) {
    throw std::runtime_error(error_text(("creating " + to).c_str()));
  }
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((from + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) throw std::runtime_error(error_text(("listing " + from).c_str()));
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    if (!with_driver && std::string_view(found.cFileName) == kDriverFile) continue;
    const std::string target = to + found.cFileName;
    // Beside the driver the stage's files are ours; elsewhere a file that is
    // there already (a DLL the system has) is left as it is.
    if (CopyFileA((from + "\\" + found.cFileName).c_str(), target.c_str(), with_driver ? FALSE : TRUE) == FALSE) {
      if (!with_driver && GetLastError() == ERROR_FILE_EXISTS) continue;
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
  put_back_system_hal();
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
