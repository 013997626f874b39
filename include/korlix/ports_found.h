// The parallel ports the driver found, and where it found them: for a
// program that lets its user choose a port (`korlix lpt --list`, the C and
// Python calls). A card on a PCI bus is in no BIOS table, and today's PCs
// have no other; the driver finds it by itself and gives it an LPT number
// in the table the component reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <Port_32.h>
#include <korlix/export.h>

namespace korlix {

enum class FoundIn : std::uint8_t {
  firmware_table = 1,        // the BIOS's LPT table
  pci_bus = 2,               // a PCI or PCIe card's configuration space
  firmware_description = 3,  // what the firmware describes (PnP, ACPI)
  host_kernel = 4,           // the host kernel's parallel ports (parport)
};

struct FoundPort {
  std::uint16_t base = 0;      // data, status and control from here
  std::uint16_t extended = 0;  // the extended (ECP) registers, the ECR at +2; 0: none
  FoundIn found_in = FoundIn::firmware_table;
  std::uint8_t lpt_number = 0;  // 1 to 3 in the driver's LPT table; 0: not in it
  std::uint8_t pci_bus = 0;     // on a PCI bus: where, and what
  std::uint8_t pci_device = 0;
  std::uint8_t pci_function = 0;
  std::uint16_t pci_vendor = 0;
  std::uint16_t pci_device_id = 0;
  std::optional<unsigned> parport;  // the host kernel's parportN
  bool held_elsewhere = false;      // another driver of the host kernel holds it (Linux's lp)
};

// The ports the driver behind `k`'s open link found at its start, in its
// order. Nothing on a closed link or when the driver refuses the request;
// win32::GetLastError() then says why (ERROR_INVALID_FUNCTION from a driver
// that does not know it).
KORLIX_API std::optional<std::vector<FoundPort>> found_parallel_ports(Port_32::TKorlix& k);

// One request to the driver behind `k`'s open link that moves no port (the
// list of ports found): a driver round trip alone, beside which a port
// write's cost can be read. False when it failed, or the link is closed.
KORLIX_API bool driver_round_trip(Port_32::TKorlix& k);

// What the system itself owns among the three ports from `base` (a
// parallel port's registers), in words ("the keyboard controller (8042)"),
// or null: such an address is never taken for a parallel port, whatever a
// user insists.
KORLIX_API const char* system_port_owner(std::uint16_t base) noexcept;

// Where a port was found, in words: "the BIOS's LPT table", "PCI
// 0000:05:00.0, 1c00:3050", "the firmware (PnP)", "the kernel's parport0".
KORLIX_API std::string describe_origin(const FoundPort& port);

}  // namespace korlix
