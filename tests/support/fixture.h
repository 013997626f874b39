// Test machines: each test builds its own emulated PC, installs it as the
// process's platform for its lifetime, and runs on a virtual clock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/platform/backend.h>

namespace korlix::testing {

class TestMachine {
 public:
  explicit TestMachine(const emulated::MachineConfig& config = emulated::default_machine());

  emulated::EmulatedPlatform* operator->() noexcept { return platform_.get(); }
  emulated::EmulatedPlatform& platform() noexcept { return *platform_; }

  machine::Journal& journal() { return platform_->journal(); }
  machine::FaultPlan& faults() { return platform_->faults(); }
  machine::EmulatedWindows& windows() { return platform_->windows(); }
  std::uint64_t now_us() const { return platform_->clock().now_us(); }
  std::uint64_t now_ms() const { return platform_->clock().now_us() / 1000u; }

  // The KORLIXHW service, or null when it is not registered.
  const machine::Service* service() const;
  // Platform calls recorded after `sequence`, by name, in order.
  std::vector<std::string> calls_since(std::uint64_t sequence) const;
  std::size_t calls(std::string_view name) const { return platform_->journal().count(name); }

 private:
  std::unique_ptr<emulated::EmulatedPlatform> platform_;
  platform::ScopedBackend scope_;
};

// A configuration with the driver service in the given state.
emulated::MachineConfig machine_with(machine::DriverSetup driver, bool nt = true);

}  // namespace korlix::testing
