#include <korlix/ports_found.h>

#include <array>
#include <cstdio>

#include <korlix/inspect.h>

#include "request.h"

namespace korlix {
namespace {

namespace kx = korlixhw;
using Records = std::array<std::uint8_t, kx::kPortRecordSize * kx::kMaxPortRecords>;

std::uint16_t word_at(const Records& records, std::size_t at) {
  return static_cast<std::uint16_t>(records[at] | records[at + 1] << 8);
}

FoundPort decode(const Records& records, std::size_t at) {
  FoundPort port;
  port.base = word_at(records, at);
  port.extended = word_at(records, at + 2);
  port.found_in = static_cast<FoundIn>(records[at + 4]);
  port.lpt_number = records[at + 5];
  port.pci_bus = records[at + 6];
  port.pci_device = static_cast<std::uint8_t>(records[at + 7] >> 3);
  port.pci_function = static_cast<std::uint8_t>(records[at + 7] & 0x7u);
  port.pci_vendor = word_at(records, at + 8);
  port.pci_device_id = word_at(records, at + 10);
  if (records[at + 12] != kx::kNoParport) port.parport = records[at + 12];
  port.held_elsewhere = (records[at + 13] & kx::kPortHeldElsewhere) != 0;
  return port;
}

// The list request; how many bytes of records came back, or nothing.
std::optional<win32::DWORD> ask_for_ports(Port_32::TKorlix& k, Records& records) {
  if (!k.ActiveHW()) {
    win32::SetLastError(win32::ERROR_NOT_READY);
    return std::nullopt;
  }
  win32::DWORD returned = 0;
  const bool answered =
      win32::DeviceIoControl(Port_32::TKorlixInspector::DriverHandle(k),
                             Port_32::TKorlixInspector::CtlCode(k, kx::function::kListParallelPorts), nullptr, 0,
                             records.data(), static_cast<win32::DWORD>(records.size()), &returned, nullptr) != 0;
  if (!answered) return std::nullopt;
  return returned;
}

}  // namespace

bool driver_round_trip(Port_32::TKorlix& k) {
  Records records;
  return ask_for_ports(k, records).has_value();
}

std::optional<std::vector<FoundPort>> found_parallel_ports(Port_32::TKorlix& k) {
  Records records{};
  const std::optional<win32::DWORD> answered = ask_for_ports(k, records);
  if (!answered) return std::nullopt;
  const win32::DWORD returned = *answered;
  std::vector<FoundPort> ports;
  for (std::size_t at = 0; at + kx::kPortRecordSize <= returned && at < records.size(); at += kx::kPortRecordSize) {
    ports.push_back(decode(records, at));
  }
  return ports;
}

namespace {

struct SystemPorts {
  std::uint16_t first;
  std::uint16_t last;
  const char* owner;
};

// The PC's own devices at fixed addresses: a write meant for a parallel
// port's data lines there reprograms a DMA channel, the interrupt
// controllers, the timer, resets the machine (0x64) or corrupts a disk.
constexpr SystemPorts kSystemPorts[] = {
    {0x0000, 0x001F, "the first DMA controller"},
    {0x0020, 0x0021, "the first interrupt controller"},
    {0x0040, 0x0043, "the timer"},
    {0x0060, 0x0064, "the keyboard controller (8042)"},
    {0x0070, 0x0071, "the real-time clock and CMOS"},
    {0x0080, 0x009F, "the DMA page registers"},
    {0x00A0, 0x00A1, "the second interrupt controller"},
    {0x00C0, 0x00DF, "the second DMA controller"},
    {0x00F0, 0x00FF, "the maths coprocessor"},
    {0x0170, 0x0177, "the secondary ATA channel"},
    {0x01F0, 0x01F7, "the primary ATA channel"},
    {0x0376, 0x0376, "the secondary ATA channel"},
    {0x03F6, 0x03F6, "the primary ATA channel"},
    {0x0CF8, 0x0CFF, "the PCI configuration ports"},
};

}  // namespace

const char* system_port_owner(std::uint16_t base) noexcept {
  const unsigned last = unsigned{base} + 2;
  for (const SystemPorts& ports : kSystemPorts) {
    if (base <= ports.last && last >= ports.first) return ports.owner;
  }
  return nullptr;
}

std::string describe_origin(const FoundPort& port) {
  char text[64];
  switch (port.found_in) {
    case FoundIn::firmware_table: return "the BIOS's LPT table";
    case FoundIn::pci_bus:
      std::snprintf(text, sizeof text, "PCI 0000:%02x:%02x.%u, %04x:%04x", port.pci_bus, port.pci_device,
                    static_cast<unsigned>(port.pci_function), port.pci_vendor, port.pci_device_id);
      return text;
    case FoundIn::firmware_description: return "the firmware (PnP)";
    case FoundIn::host_kernel:
      if (!port.parport) return "the kernel's parallel ports";
      std::snprintf(text, sizeof text, "the kernel's parport%u", *port.parport);
      return text;
  }
  return "where the driver does not say";
}

}  // namespace korlix
