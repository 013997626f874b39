// The emulated platform: an emulated Windows inside the process on the
// emulated PC, the KORLIXHW driver's core driving that PC's port bus. Install
// it for a scope (platform::ScopedBackend) and every TKorlix created
// meanwhile talks to it.
//
//   korlix::emulated::EmulatedPlatform pc;                 // the default machine
//   korlix::platform::ScopedBackend use(pc);
//   auto* k = new Port_32::TKorlix(nullptr);
//
// Every platform call is recorded in the journal with its arguments and
// result, and any call can be made to fail through the fault plan.
#pragma once

#include <memory>

#include <korlix/in_process/in_process_platform.h>

namespace korlix::emulated {

class EmulatedHardware;

// The board's configuration, as programs that build a machine name it.
using machine::default_disk;
using machine::default_machine;
using machine::DeviceConfig;
using machine::DriverSetup;
using machine::LptTable;
using machine::MachineConfig;
using machine::PrinterConfig;
using machine::today_machine;

class EmulatedPlatform final : public in_process::InProcessPlatform {
 public:
  explicit EmulatedPlatform(const MachineConfig& config = default_machine());
  ~EmulatedPlatform() override;
  EmulatedPlatform(const EmulatedPlatform&) = delete;
  EmulatedPlatform& operator=(const EmulatedPlatform&) = delete;

  const char* name() const noexcept override { return "emulated"; }
  // Port instructions the process executed run on this machine's port bus.
  // Allocates nothing and formats nothing, as it may run in a signal
  // handler; refuses (the instruction faults on) when it interrupted this
  // thread's own platform call.
  bool perform_trapped(platform::TrappedPortInstruction& instruction) override;

 private:
  std::unique_ptr<EmulatedHardware> hardware_;  // the driver's core drives it
};

// The platform a program uses when it installs none, if that is the default
// emulated machine and it has been created; null otherwise.
EmulatedPlatform* default_platform() noexcept;

// The default emulated machine, in real time, created once on the first
// call (platform::current() calls it when a program installed no backend).
EmulatedPlatform& create_default();

}  // namespace korlix::emulated
