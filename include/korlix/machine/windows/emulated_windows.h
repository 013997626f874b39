// The emulated Windows: kernel32 and the service control manager as the
// component sees them, over the emulated PC. It answers each call with the
// platform's semantics (results and last-error codes); it is no backend
// itself, and leaves journaling and fault injection of the calls to the
// emulated platform, which wraps it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

struct WindowsConfig {
  WindowsRelease release = default_windows_release();
  std::string windows_directory = "C:\\WINDOWS";
  bool administrator = true;
  // KORLIXHW.SYS under SYSTEM32\DRIVERS (NT), KORLIXHW.VXD under SYSTEM (9x).
  bool driver_file_present = true;
  DriverSetup driver = DriverSetup::absent;
  // The device answers administrators only (NT family). Off by default: a
  // caller without administrator rights must still be able to use a driver
  // that an administrator started, which is how the component is meant to be
  // used where users have no rights to the service manager.
  bool device_admin_only = false;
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
  // Runs the driver image's start and holds the running driver in loaded_;
  // journals a refusal.
  bool start_driver(DWORD& error);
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
