// The emulated Windows: kernel32 and the service control manager as the
// component sees them, over the emulated PC. It answers each call with the
// platform's semantics (results and last-error codes); it is no backend
// itself, and leaves journaling and fault injection of the calls to the
// emulated platform, which wraps it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/machine/windows/file_system.h>
#include <korlix/machine/windows/handle_table.h>
#include <korlix/machine/windows/kernel_driver.h>
#include <korlix/machine/windows/release.h>
#include <korlix/machine/windows/service_database.h>
#include <korlix/win32/types.h>

namespace korlix::machine {

class Clock;
class Journal;

// How the KORLIXHW driver stands when the machine starts.
enum class DriverSetup : std::uint8_t {
  absent,     // no service registered (9x: VxD not loaded)
  installed,  // service registered, stopped
  running,    // service registered and running (9x: VxD loaded at boot)
};

// Well-known security identifiers of the emulated Windows.
namespace sids {
inline constexpr const char* kEveryone = "S-1-1-0";
inline constexpr const char* kAuthenticatedUsers = "S-1-5-11";
inline constexpr const char* kAdministrators = "S-1-5-32-544";
inline constexpr const char* kUsers = "S-1-5-32-545";
}  // namespace sids

struct WindowsConfig {
  WindowsRelease release = default_windows_release();
  std::string windows_directory = "C:\\WINDOWS";
  // The user's token holds Administrators (and the user may use the
  // service manager as administrators do).
  bool administrator = true;
  // The groups of the user's token besides Administrators, by SID.
  std::vector<std::string> groups = {sids::kEveryone, sids::kAuthenticatedUsers, sids::kUsers};
  // KORLIXHW.SYS under SYSTEM32\DRIVERS (NT), KORLIXHW.VXD under SYSTEM (9x).
  bool driver_file_present = true;
  DriverSetup driver = DriverSetup::absent;
  // The Parameters of the KORLIXHW service the machine starts with (NT
  // family, a service installed or running): AllowedGroup, the group
  // besides SYSTEM and Administrators that the device lets in (a SID), and
  // Ports, what callers who are not administrators reach besides the
  // parallel ports.
  std::map<std::string, std::string> driver_parameters;
};

class EmulatedWindows final : public win32::TypeNames {
 public:
  static constexpr std::string_view kDriverName = "KORLIXHW";
  // Requests larger than this cannot get a system buffer.
  static constexpr std::uint32_t kMaxRequestSize = 64u << 20;

  EmulatedWindows(const WindowsConfig& config, Clock& clock, Journal& journal);
  ~EmulatedWindows();
  EmulatedWindows(const EmulatedWindows&) = delete;
  EmulatedWindows& operator=(const EmulatedWindows&) = delete;

  // kernel32 and advapi32, with the platform's results and last-error codes
  DWORD GetVersion();
  UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
  HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
  BOOL CloseHandle(HANDLE hObject);
  BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                       LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                       LPOVERLAPPED lpOverlapped);
  DWORD GetLastError();
  void SetLastError(DWORD dwErrCode);
  void Sleep(DWORD dwMilliseconds);
  SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess);
  SC_HANDLE CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName, DWORD dwDesiredAccess,
                           DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCSTR lpBinaryPathName,
                           LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCSTR lpDependencies,
                           LPCSTR lpServiceStartName, LPCSTR lpPassword);
  SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess);
  BOOL StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors);
  BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus);
  BOOL DeleteService(SC_HANDLE hService);
  BOOL CloseServiceHandle(SC_HANDLE hSCObject);

  // The emulation's own view, for tests, tools and setup.
  const WindowsRelease& release() const noexcept { return config_.release; }
  bool is_nt() const noexcept { return config_.release.flavour == Flavour::nt; }
  const std::string& windows_directory() const noexcept { return config_.windows_directory; }
  bool administrator() const noexcept { return config_.administrator; }
  void set_administrator(bool value) noexcept { config_.administrator = value; }
  // The SIDs of the user's token: its groups, and Administrators where the
  // user is one.
  std::vector<std::string> token() const;
  void set_groups(std::vector<std::string> groups) { config_.groups = std::move(groups); }
  // Sets a value of the KORLIXHW service's Parameters key, as an
  // administrator would (the service must be registered); read by the
  // driver at its next start. False when there is no such service.
  bool set_driver_parameter(const std::string& name, const std::string& value);
  // Where the driver file belongs on this flavour.
  std::string driver_file_path() const;

  FileSystem& files() noexcept { return files_; }
  const ServiceDatabase& services() const noexcept { return services_; }
  const HandleTable& handles() const noexcept { return handles_; }
  // What the driver file runs when it is loaded; must outlive the driver it
  // loads. A driver the configuration has running from the start loads as
  // the image is given; null unloads the driver (handles still open then
  // fail their requests) and leaves the file without code to run.
  void set_driver_image(DriverImage* image);
  // The loaded driver, or null.
  const KernelDriver* driver() const noexcept;
  bool device_present() const noexcept;  // \\.\KORLIXHW can be opened

 private:
  struct LoadedDriver;

  HANDLE open_device(std::string_view device, DWORD access, DWORD share, DWORD disposition, DWORD flags);
  HANDLE open_vxd(std::string_view module, DWORD flags);
  bool load_driver(std::string_view service_name, DWORD& error);
  // Runs the driver image's start with the service's parameters and holds
  // the running driver in loaded_; journals a refusal.
  bool start_driver(const ServiceParameters& parameters, DWORD& error);
  // Whether the device's security lets the user's token in (NT family).
  bool device_lets_in() const;
  void unload_driver();
  std::string resolve_image_path(std::string_view image_path) const;
  BOOL fail(DWORD error);
  template <class T>
  T fail_with(T value, DWORD error) {
    SetLastError(error);
    return value;
  }

  WindowsConfig config_;
  Clock& clock_;
  Journal& journal_;
  FileSystem files_;
  ServiceDatabase services_;
  HandleTable handles_;
  DriverImage* image_ = nullptr;
  std::unique_ptr<LoadedDriver> loaded_;
  std::array<std::uint8_t, 512> small_buffer_{};  // the system buffer of requests this small
};

}  // namespace korlix::machine
