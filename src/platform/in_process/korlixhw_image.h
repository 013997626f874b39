// KORLIXHW.SYS (or .VXD) as the in-process Windows loads it: the driver's
// core on the board's hardware. Each load is one running driver: its start
// is the hardware's, its handles keep their state here, and its unload (the
// running driver's end) closes what is left open and stops the hardware.
//
// Between the Windows and the core sits the fault plan: a request it names
// ("driver.map") fails, or is answered without work, before the core sees it.
#pragma once

#include <memory>
#include <optional>

#include <korlix/in_process/in_process_platform.h>

#include <korlix/korlixhw/hardware.h>
#include <korlix/machine/fault_plan.h>
#include <korlix/machine/journal.h>
#include <korlix/machine/windows/kernel_driver.h>

#include "driver_journal.h"

namespace korlix::in_process {

class KorlixhwImage final : public machine::DriverImage {
 public:
  using HomeRules = InProcessPlatform::HomeRules;

  // All three must outlive the image and every driver it loads. `rules`:
  // what the home decides in place of the emulated Windows' users and the
  // service's Parameters, if anything.
  KorlixhwImage(korlixhw::Hardware& hardware, machine::Journal& journal, machine::FaultPlan& faults,
                std::optional<HomeRules> rules = std::nullopt)
      : hardware_(hardware), journal_(journal), faults_(faults), log_(journal), rules_(std::move(rules)) {}

  std::unique_ptr<machine::KernelDriver> load(machine::Flavour flavour, const machine::ServiceParameters& parameters,
                                              Refusal& refusal) override;

 private:
  korlixhw::Hardware& hardware_;
  machine::Journal& journal_;
  machine::FaultPlan& faults_;
  DriverJournal log_;
  std::optional<HomeRules> rules_;
};

}  // namespace korlix::in_process
