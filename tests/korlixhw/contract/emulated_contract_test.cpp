// The driver contract against the stand-in: the driver's core on the
// emulated PC, reached through the emulated Windows in the process.

#include <memory>

#include <korlix/emulated/emulated_platform.h>

#include "driver_contract.h"

namespace korlix::korlixhw::contract {
namespace {

class EmulatedHome final : public Home {
 public:
  EmulatedHome() {
    emulated::MachineConfig config = emulated::default_machine();
    config.windows.driver = emulated::DriverSetup::running;
    pc_ = std::make_unique<emulated::EmulatedPlatform>(config);
  }
  platform::Backend& system() override { return *pc_; }
  std::uint32_t map_refused_with() const override { return 0; }

 private:
  std::unique_ptr<emulated::EmulatedPlatform> pc_;
};

INSTANTIATE_TEST_SUITE_P(StandIn, DriverContract,
                         ::testing::Values(HomeMaker{"emulated", [] { return std::make_unique<EmulatedHome>(); }}),
                         home_name);

}  // namespace
}  // namespace korlix::korlixhw::contract
