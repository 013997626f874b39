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
// The test names the machine the HAL holds: "default", or "today" (no
// BIOS LPT entries, a PCI parallel card at 0xD010).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korlix::wine_test {

class InstalledDriver {
 public:
  explicit InstalledDriver(std::string_view machine = "default");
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
  // Tells the HAL in `directory` which machine to hold.
  void choose_machine(const std::string& directory, std::string_view machine);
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

// Registers the service KORLIXHW the way an administrator sets it up for
// others: its image where the component's service points, started on
// demand, and `parameters` under its Parameters key (AllowedGroup, Ports).
// The component's OpenDriver then finds it registered, starts it and
// leaves it registered at its close; InstalledDriver's end removes it.
void register_driver_service(const std::vector<std::pair<std::string, std::string>>& parameters);

// Whether the driver runs in the 32-bit winedevice.exe (this program is a
// 32-bit one on 64-bit Wine).
bool driver_runs_in_wow64();

// Starts the registered service KORLIXHW: 0, or the error its start failed
// with.
std::uint32_t start_driver_service();

// The SIDs of the allow entries of the running device's DACL, as text (an
// entry of another kind as its type), as a program reads them through a
// handle of the device; none where the system shows no DACL there (Wine
// keeps a device's security apart from its files'). Throws when the
// security cannot be read at all.
std::optional<std::set<std::string>> driver_device_openers();

// Whether the service KORLIXHW, stopped and deleted by someone else, is gone
// within a few seconds (the service manager completes both in its own time).
bool service_goes_away();

}  // namespace korlix::wine_test
