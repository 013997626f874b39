// Faults to inject into the emulated platform, per call. A rule names a call
// (a platform function such as "OpenSCManagerA", a driver function such as
// "driver.map", or a call the driver makes to the machine such as
// "hardware.in"; "*" matches every platform call, "driver.*" every driver
// request, "hardware.*" every machine call), which of its occurrences to
// fail, and the error code the failure leaves for GetLastError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/machine/guard.h>

namespace korlix::machine {

class FaultPlan {
 public:
  // Fails the next call of `call` (occurrence 1 from now), once.
  void fail_next(std::string_view call, std::uint32_t error) { fail_nth(call, 1, error); }
  // Fails the n-th call of `call` from now (1-based), once.
  void fail_nth(std::string_view call, unsigned n, std::uint32_t error);
  // Fails every call of `call` from now on.
  void fail_always(std::string_view call, std::uint32_t error);
  void clear();

  // Nothing to fail and nothing to remember: a caller on a hot path may
  // skip asking (the driver's requests and machine calls are then not
  // counted either).
  bool idle() const noexcept { return rules_.empty() && !remembering_; }

  // Asked once per call: the error to fail it with, or nothing. Counts the
  // call. Inline, as every port request asks twice and there are seldom
  // any rules to look at.
  //
  // A platform function by its name ("CreateFileA").
  std::optional<std::uint32_t> check_platform_call(std::string_view name) {
    ++platform_calls_;
    return rules_.empty() && !remembering_ ? std::nullopt : apply_rules({}, name, Kind::platform_call);
  }
  // A driver function by its name ("map"), as "driver.map".
  std::optional<std::uint32_t> check_driver_request(std::string_view function) {
    ++driver_requests_;
    return rules_.empty() && !remembering_ ? std::nullopt : apply_rules(kDriverPrefix, function, Kind::driver_request);
  }
  // A call the driver makes to the machine ("in", "out", "stall", "map"),
  // as "hardware.in".
  std::optional<std::uint32_t> check_hardware_call(std::string_view call) {
    ++hardware_calls_;
    return rules_.empty() && !remembering_ ? std::nullopt : apply_rules(kHardwarePrefix, call, Kind::hardware_call);
  }
  // Any of them, told apart by the name: "driver.map" is a driver request,
  // "hardware.in" a machine call, "CreateFileA" a platform call, and any
  // other name with a dot none of them.
  std::optional<std::uint32_t> check(std::string_view call);

  // How many faults have been injected so far.
  unsigned injected() const { return read(injected_); }
  // How many platform calls ("*" would match them) have been asked about:
  // the number of calls a fault sweep can fail in turn.
  unsigned platform_calls_checked() const { return read(platform_calls_); }
  // How many driver requests ("driver.*" would match them) have been asked
  // about.
  unsigned driver_requests_checked() const { return read(driver_requests_); }
  // How many machine calls ("hardware.*") have been asked about.
  unsigned hardware_calls_checked() const { return read(hardware_calls_); }
  // Each call asked about, in order ("CreateFileA", "driver.map"), while
  // remembering is on: a sweep names the call each fault went to. Off unless
  // asked, as the list grows with every call.
  void remember_calls(bool on) {
    const Guarded held(guard_);
    remembering_ = on;
  }
  // A copy: the list grows under the platform's calls.
  std::vector<std::string> remembered() const { return read(remembered_); }
  bool empty() const {
    const Guarded held(guard_);
    return rules_.empty();
  }

  // The lock the machine's owner holds while it checks calls (see
  // guard.h): adding rules, clearing and every reading call above take it.
  // The checks themselves run inside the owner's calls, under it already.
  void guard_with(Guard* guard) noexcept { guard_ = guard; }

 private:
  template <class T>
  T read(const T& value) const {
    const Guarded held(guard_);
    return value;
  }

  struct Rule {
    std::string call;
    unsigned remaining_skips;  // matching calls to let through before failing
    bool always;
    std::uint32_t error;
    bool spent = false;
  };
  static constexpr std::string_view kDriverPrefix = "driver.";
  static constexpr std::string_view kHardwarePrefix = "hardware.";
  enum class Kind { platform_call, driver_request, hardware_call, other };
  std::optional<std::uint32_t> apply_rules(std::string_view prefix, std::string_view call, Kind kind);

  Guard* guard_ = nullptr;
  std::vector<Rule> rules_;
  unsigned injected_ = 0;
  unsigned platform_calls_ = 0;
  unsigned driver_requests_ = 0;
  unsigned hardware_calls_ = 0;
  bool remembering_ = false;
  std::vector<std::string> remembered_;
};

}  // namespace korlix::machine
