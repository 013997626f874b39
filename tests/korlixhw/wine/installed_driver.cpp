#include "installed_driver.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include <stdexcept>
#include <string_view>

#include "control_channel.h"

namespace korlix::wine_test {
namespace {

constexpr const char* kService = "KORLIXHW";
constexpr std::string_view kDriverFile = "KORLIXHW.SYS";
// Wine's own hal.dll while the test HAL takes its place.
constexpr std::string_view kSavedHal = "hal.dll.korlix-saved";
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

void register_driver_service(const std::vector<std::pair<std::string, std::string>>& parameters) {
  char windows[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) throw std::runtime_error("GetWindowsDirectoryA failed");
  const std::string image = std::string(windows) + R"(\SYSTEM32\DRIVERS\KORLIXHW.SYS)";
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) throw std::runtime_error(error_text("OpenSCManagerA"));
  SC_HANDLE service = CreateServiceA(manager, kService, kService, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
  const std::string failed = service == nullptr ? error_text("CreateServiceA") : std::string();
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (!failed.empty()) throw std::runtime_error(failed);
  HKEY key = nullptr;
  const std::string path = std::string(R"(SYSTEM\CurrentControlSet\Services\)") + kService + R"(\Parameters)";
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    throw std::runtime_error("cannot create HKLM\\" + path);
  }
  for (const auto& [name, value] : parameters) {
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  }
  RegCloseKey(key);
}

bool driver_runs_in_wow64() { return wow64(); }

std::uint32_t start_driver_service() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return GetLastError();
  SC_HANDLE service = OpenServiceA(manager, kService, SERVICE_ALL_ACCESS);
  std::uint32_t error = service == nullptr ? GetLastError() : 0;
  if (service != nullptr && StartServiceA(service, 0, nullptr) == FALSE) error = GetLastError();
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return error;
}

// The SIDs of the allow entries of the device's DACL, as text.
std::optional<std::set<std::string>> driver_device_openers() {
  HANDLE device = CreateFileA("\\\\.\\KORLIXHW", READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the device for READ_CONTROL");
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD rc = GetSecurityInfo(device, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                   nullptr, &descriptor);
  CloseHandle(device);
  if (rc != ERROR_SUCCESS) throw std::runtime_error("GetSecurityInfo failed: " + std::to_string(rc));
  if (dacl == nullptr) {
    LocalFree(descriptor);
    return std::nullopt;
  }
  std::set<std::string> sids;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (GetAce(dacl, i, &ace) == FALSE) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      sids.insert("(an entry of type " + std::to_string(header->AceType) + ")");
      continue;
    }
    char* text = nullptr;
    if (ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text) != FALSE) {
      sids.insert(text);
      LocalFree(text);
    }
  }
  LocalFree(descriptor);
  return sids;
}

bool service_goes_away() {
  return wait_until_gone([](SC_HANDLE) {});
}

InstalledDriver::InstalledDriver(std::string_view machine) {
  if (!remove_driver_service()) throw std::runtime_error("a KORLIXHW service is registered and will not go");
  try {
    const std::string from = stage_directory();
    for (const std::string& to : drivers_directories()) {
      copy_stage(from, to, true);
      choose_machine(to, machine);
    }
    if (wow64()) {
      stand_in_for_system_hal(from);
      choose_machine(system_directory(), machine);
    }
    set_hal_override(true);
  } catch (...) {
    put_back_system_hal();
    remove_files();
    throw;
  }
}

// What a run put into the system directory is listed there while it lasts,
// so that a run that never got to its end (killed, or timed out) is undone
// by the next one instead of lingering: the listed files removed, Wine's
// HAL put back.
std::string InstalledDriver::system_record() { return system_directory() + "korlix-installed.txt"; }

void InstalledDriver::undo_earlier_run() {
  const std::string system = system_directory();
  const std::string saved = system + std::string(kSavedHal);
  if (GetFileAttributesA(saved.c_str()) != INVALID_FILE_ATTRIBUTES && !move_with_patience(saved, system + "hal.dll")) {
    throw std::runtime_error(error_text(("putting back " + system + "hal.dll").c_str()));
  }
  if (FILE* record = std::fopen(system_record().c_str(), "r")) {
    char line[MAX_PATH + 2] = {};
    while (std::fgets(line, sizeof line, record) != nullptr) {
      std::string file(line);
      while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) file.pop_back();
      if (!file.empty()) DeleteFileA(file.c_str());
    }
    std::fclose(record);
  }
  DeleteFileA(system_record().c_str());
}

void InstalledDriver::stand_in_for_system_hal(const std::string& from) {
  undo_earlier_run();
  const std::string system = system_directory();
  const std::string hal = system + "hal.dll";
  const std::string saved = system + std::string(kSavedHal);
  if (MoveFileExA(hal.c_str(), saved.c_str(), MOVEFILE_REPLACE_EXISTING) == FALSE) {
    throw std::runtime_error(error_text(("setting aside " + hal).c_str()));
  }
  saved_hal_ = saved;
  // The test HAL in Wine's place; putting Wine's back replaces it.
  if (CopyFileA((from + "\\hal.dll").c_str(), hal.c_str(), FALSE) == FALSE) {
    throw std::runtime_error(error_text(("copying to " + hal).c_str()));
  }
  const std::size_t before = installed_.size();
  copy_stage(from, system, false);
  FILE* record = std::fopen(system_record().c_str(), "w");
  if (record == nullptr) throw std::runtime_error("cannot write " + system_record());
  for (std::size_t i = before; i < installed_.size(); ++i) std::fprintf(record, "%s\n", installed_[i].c_str());
  std::fclose(record);
}

void InstalledDriver::choose_machine(const std::string& directory, std::string_view machine) {
  const std::string file = directory + "hal-machine.txt";
  HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) throw std::runtime_error(error_text(("writing " + file).c_str()));
  installed_.push_back(file);
  DWORD written = 0;
  const BOOL wrote = WriteFile(out, machine.data(), static_cast<DWORD>(machine.size()), &written, nullptr);
  CloseHandle(out);
  if (wrote == FALSE || written != machine.size()) throw std::runtime_error(error_text(("writing " + file).c_str()));
}

bool InstalledDriver::put_back_system_hal() noexcept {
  if (saved_hal_.empty()) return true;
  const std::string hal = saved_hal_.substr(0, saved_hal_.size() - std::string_view(kSavedHal).size()) + "hal.dll";
  const bool back = move_with_patience(saved_hal_, hal);
  if (back) saved_hal_.clear();
  return back;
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
    // Away from the driver: neither the driver nor the HAL, which takes
    // Wine's place on its own terms.
    const std::string_view name = found.cFileName;
    if (!with_driver && (name == kDriverFile || name == "hal.dll")) continue;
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
  // Wine's HAL first: the other files matter less than a prefix whose 32-bit
  // drivers have no HAL at all.
  if (!put_back_system_hal()) {
    ADD_FAILURE() << "Wine's hal.dll could not be put back from " << saved_hal_
                  << "; the next run of these tests puts it back";
  }
  remove_files();
  if (wow64()) {
    try {
      DeleteFileA(system_record().c_str());
    } catch (...) {  // NOLINT(bugprone-empty-catch): no system directory, no record
    }
  }
}

std::string InstalledDriver::ask_pc(const std::string& command) {
  // Busy means the PC serves another question: wait for its next instance.
  // Missing means no PC: the HAL keeps an instance from its start to its end.
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 10; ++attempt) {
    pipe = CreateFileA(kControlPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) break;
    WaitNamedPipeA(kControlPipe, 1000);
  }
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
