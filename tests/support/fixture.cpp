/*
 * Builds the emulated PC each test uses and installs it as the process's platform for the
 * fixture's lifetime. Also answers questions about the service registry and the journal, and makes
 * configurations that vary the driver setup and Windows release.
 */
#include "fixture.h"

namespace korlix::testing {

// platform_ is declared before scope_, so the platform exists before the scope installs it, and
// the scope is removed before the platform is destroyed.
TestMachine::TestMachine(const emulated::MachineConfig& config)
    : platform_(std::make_unique<emulated::EmulatedPlatform>(config)), scope_(*platform_) {}

const machine::Service* TestMachine::service() const {
  return platform_->windows().services().find("KORLIXHW");
}

std::vector<std::string> TestMachine::calls_since(std::uint64_t sequence) const {
  std::vector<std::string> names;
  // Only entries whose source is the platform count here, so port accesses journaled by the CPU
  // never appear among the call names.
  for (const auto& entry : platform_->journal().since(sequence)) {
    if (entry.source == machine::Source::platform) names.push_back(entry.call());
  }
  return names;
}

emulated::MachineConfig machine_with(machine::DriverSetup driver, bool nt) {
  emulated::MachineConfig config = emulated::default_machine();
  config.windows.driver = driver;
  if (!nt) config.windows.release = *machine::find_windows_release("98");
  return config;
}

}  // namespace korlix::testing
