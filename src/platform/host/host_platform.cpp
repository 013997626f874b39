#include <korlix/host/host_platform.h>

namespace korlix::host {
namespace {

// The board of the host: no emulated devices, its memory holding the
// machine's BIOS data area and the LPT table the driver maps.
machine::MachineConfig machine_config(const HostConfig& config, const machine::LptTable& lpt) {
  machine::MachineConfig m;
  m.windows = config.windows;
  if (m.windows.driver == machine::DriverSetup::running) m.windows.driver = machine::DriverSetup::installed;
  m.lpt_table = lpt;
  m.devices.cmos_rtc = false;
  m.devices.fifo_card = false;
  m.devices.parallel_ports = false;
  m.devices.printer.attached = false;
  m.devices.keyboard_controller = false;
  m.devices.disks = {};
  m.real_time = config.real_time;
  m.journal_capacity = config.journal_capacity;
  return m;
}

}  // namespace

HostPlatform::HostPlatform(const HostConfig& config)
    : detail::HostHardwareBase(config), InProcessPlatform(machine_config(config, hardware.lpt_table())) {
  namespace bda = machine::bios_data_area;
  machine::PhysicalMemory& memory = pc().memory();
  if (const auto& area = hardware.bios_data_area()) {
    for (std::uint32_t i = 0; i < bda::kSize; ++i) memory.write8(bda::kBase + i, (*area)[i]);
  }
  machine::set_lpt_table(memory, hardware.lpt_table());
  hardware.use_board(memory, clock());
  // Linux decides who the caller is (root, or not), and where the
  // administrator lists the users' ports.
  install_driver(hardware, HomeRules{hardware.caller_is_administrator(), hardware.administrator_list(),
                                     kAdministratorPorts});
}

// The driver stops (its claims released, the privilege given back) before
// the hardware it drives goes.
HostPlatform::~HostPlatform() { remove_driver(); }

}  // namespace korlix::host
