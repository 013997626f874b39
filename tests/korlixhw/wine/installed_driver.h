// The real KORLIXHW.SYS put in place in the Wine prefix for one test: the
// stage's files (the driver, the test HAL holding the emulated PC, the DLLs
// the HAL needs) copied to the Windows directory's system32\drivers, where
// the component's service points, and Wine told to load that HAL into
// winedevice.exe. For a 32-bit program, whose driver runs in the 32-bit
// winedevice.exe, the HAL also takes the place of Wine's own in the system
// directory (syswow64), as that winedevice.exe loads it from there before
// any driver. Undone at the end: the service gone (stopped and deleted,
// whatever the test left), the files removed, Wine's HAL back, the override
// cleared, so that the prefix is again a Windows without the driver.
#pragma once

#include <string>
#include <vector>

namespace korlix::wine_test {

class InstalledDriver {
 public:
  InstalledDriver();
  ~InstalledDriver();
  InstalledDriver(const InstalledDriver&) = delete;
  InstalledDriver& operator=(const InstalledDriver&) = delete;

  // What the emulated PC answers to a command of its control channel, or
  // empty when the driver (and with it the PC) is not running.
  static std::string ask_pc(const std::string& command);

 private:
  // Copies the stage's files to `to`: all of them, or all but the driver
  // and none that `to` has already.
  void copy_stage(const std::string& from, const std::string& to, bool with_driver);
  static std::string system_record();
  static void undo_earlier_run();
  void stand_in_for_system_hal(const std::string& from);
  // False when Wine's HAL is still set aside.
  bool put_back_system_hal() noexcept;
  void remove_files() noexcept;

  std::vector<std::string> installed_;  // the files copied, as Windows paths
  std::string saved_hal_;               // where Wine's HAL waits meanwhile, if it was set aside
};

// Removes the service KORLIXHW if it is registered, stopping it first, and
// waits (a few seconds at most) until the service manager has let it go.
// False when it is still there.
bool remove_driver_service();

// Whether the service KORLIXHW, stopped and deleted by someone else, is gone
// within a few seconds (the service manager completes both in its own time).
bool service_goes_away();

}  // namespace korlix::wine_test
