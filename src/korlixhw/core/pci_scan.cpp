/*
 * Finds parallel-port cards on a PCI bus by walking configuration space through the address and
 * data ports of mechanism #1, and merges such cards into a list of ports already found. The
 * Hardware overload wraps port accesses in a PciConfigSpace, and the scan itself uses only that
 * interface. A Config wrapper keeps the first failed access, after which every read returns all
 * ones, so the scan winds down as if nothing answered and reports that status at the end. Bridges
 * met on the way widen the range of buses walked.
 */
#include <korlix/korlixhw/pci_scan.h>

namespace korlix::korlixhw {
namespace {

constexpr std::uint16_t kAddressPort = 0xCF8;
constexpr std::uint16_t kDataPort = 0xCFC;
constexpr std::uint32_t kEnable = 0x80000000u;
constexpr unsigned kDevices = 32;
constexpr unsigned kFunctions = 8;

// Registers, as dwords.
constexpr std::uint8_t kIdRegister = 0x00;       // vendor, device
constexpr std::uint8_t kCommandRegister = 0x04;  // command, status
constexpr std::uint8_t kClassRegister = 0x08;    // revision, interface, subclass, class
constexpr std::uint8_t kHeaderRegister = 0x0C;   // ..., header type, ...
constexpr std::uint8_t kBar0Register = 0x10;
constexpr std::uint8_t kBar1Register = 0x14;
constexpr std::uint8_t kBusesRegister = 0x18;    // a bridge's primary, secondary, subordinate bus

constexpr std::uint32_t kParallelClass = 0x0701;  // communication controller, parallel port
constexpr std::uint8_t kMultiFunction = 0x80;
constexpr std::uint8_t kBridgeHeader = 0x01;
constexpr std::uint16_t kIoSpaceOn = 0x0001;
constexpr std::uint32_t kBarIo = 0x1;
constexpr std::uint16_t kNobody = 0xFFFF;

// Mechanism #1 through the home's own port accesses.
class PortConfigSpace final : public PciConfigSpace {
 public:
  explicit PortConfigSpace(Hardware& hardware) noexcept : hardware_(hardware) {}
  // Whether the address register keeps what is written: a PCI bus is there.
  bool present(Status& status) noexcept override {
    std::uint32_t back = 0;
    // The enable bit is written and read back, and the bus counts as present only if the read
    // returns exactly that value.
    status = hardware_.out(kAddressPort, 4, kEnable);
    if (status == kSuccess) status = hardware_.in(kAddressPort, 4, back);
    // Left clear, as firmware leaves it: no configuration cycle pending.
    if (status == kSuccess) status = hardware_.out(kAddressPort, 4, 0);
    return status == kSuccess && back == kEnable;
  }
  Status read(unsigned bus, unsigned device, unsigned function, std::uint8_t reg,
              std::uint32_t& value) noexcept override {
    // Enable in bit 31, bus from bit 16, device from bit 11, function from bit 8, register in the
    // low byte: bus 1, device 2, function 0, register 0x10 gives 0x80011010.
    const std::uint32_t address = kEnable | bus << 16 | device << 11 | function << 8 | reg;
    const Status status = hardware_.out(kAddressPort, 4, address);
    return status == kSuccess ? hardware_.in(kDataPort, 4, value) : status;
  }

 private:
  Hardware& hardware_;
};

// One configuration read, remembering the first failure.
class Config {
 public:
  explicit Config(PciConfigSpace& space) noexcept : space_(space) {}
  std::uint32_t read(unsigned bus, unsigned device, unsigned function, std::uint8_t reg) noexcept {
    std::uint32_t value = 0xFFFFFFFFu;
    // After a failure no further access is made, and all ones reads as an absent device to the
    // scan.
    if (status_ != kSuccess) return value;
    status_ = space_.read(bus, device, function, reg, value);
    return status_ == kSuccess ? value : 0xFFFFFFFFu;
  }
  bool bus_present() noexcept { return space_.present(status_); }
  Status status() const noexcept { return status_; }

 private:
  PciConfigSpace& space_;
  Status status_ = kSuccess;
};

// The port an I/O base address register names, or 0 where it names memory
// or nothing.
std::uint16_t io_base(std::uint32_t bar) noexcept {
  // Bit 0 clear marks a memory BAR, and all ones is what a failed read yields. The low two bits
  // are not address bits: 0x0379 gives 0x0378.
  if ((bar & kBarIo) == 0 || bar == 0xFFFFFFFFu) return 0;
  return static_cast<std::uint16_t>(bar & 0xFFFCu);
}

}  // namespace

std::size_t find_pci_parallel_cards(Hardware& hardware, std::span<ParallelPortFound> into, Status& status) noexcept {
  PortConfigSpace space(hardware);
  return find_pci_parallel_cards(space, into, status);
}

std::size_t find_pci_parallel_cards(PciConfigSpace& space, std::span<ParallelPortFound> into, Status& status) noexcept {
  Config config(space);
  std::size_t count = 0;
  if (!config.bus_present()) {
    status = config.status();
    return 0;
  }
  unsigned last_bus = 0;
  // last_bus starts at 0 and grows when a bridge names a higher subordinate bus, so buses behind
  // bridges are reached. A failed read ends the walk.
  for (unsigned bus = 0; bus <= last_bus && config.status() == kSuccess; ++bus) {
    for (unsigned device = 0; device < kDevices; ++device) {
      const std::uint32_t first = config.read(bus, device, 0, kIdRegister);
      // Vendor 0xFFFF at function 0 means no device, so its other functions are not probed.
      if ((first & 0xFFFFu) == kNobody) continue;
      const std::uint32_t header = config.read(bus, device, 0, kHeaderRegister);
      // The header type is byte 2 of register 0x0C, and its bit 7 marks a multi-function device.
      const unsigned functions = (header >> 16 & kMultiFunction) != 0 ? kFunctions : 1;
      for (unsigned function = 0; function < functions; ++function) {
        const std::uint32_t id = function == 0 ? first : config.read(bus, device, function, kIdRegister);
        if ((id & 0xFFFFu) == kNobody) continue;
        // With bit 7 masked off, header type 1 is a bridge, and byte 2 of register 0x18 is the
        // highest bus behind it.
        if ((config.read(bus, device, function, kHeaderRegister) >> 16 & 0x7Fu) == kBridgeHeader) {
          const unsigned subordinate = config.read(bus, device, function, kBusesRegister) >> 16 & 0xFFu;
          if (subordinate > last_bus) last_bus = subordinate;
          continue;
        }
        if (config.read(bus, device, function, kClassRegister) >> 16 != kParallelClass) continue;
        if ((config.read(bus, device, function, kCommandRegister) & kIoSpaceOn) == 0) continue;
        const std::uint16_t base = io_base(config.read(bus, device, function, kBar0Register));
        // Cards beyond the room in into are dropped, and the walk goes on so that bridges are
        // still followed.
        if (base == 0 || count == into.size()) continue;
        ParallelPortFound port;
        port.base = base;
        port.extended = io_base(config.read(bus, device, function, kBar1Register));
        port.found_in = found_in::kPciBus;
        port.pci_bus = static_cast<std::uint8_t>(bus);
        port.pci_device = static_cast<std::uint8_t>(device);
        port.pci_function = static_cast<std::uint8_t>(function);
        port.pci_vendor = static_cast<std::uint16_t>(id & 0xFFFFu);
        port.pci_device_id = static_cast<std::uint16_t>(id >> 16);
        into[count++] = port;
      }
    }
  }
  // The first failure, if any, is returned alongside the cards counted before it.
  status = config.status();
  return count;
}

std::size_t add_card_ports(std::span<ParallelPortFound> into, std::size_t count,
                           std::span<const ParallelPortFound> cards) noexcept {
  for (const ParallelPortFound& card : cards) {
    // Once into is full, later cards are ignored, including those that would only supply an
    // extended base.
    if (count >= into.size()) break;
    std::size_t i = 0;
    while (i < count && into[i].base != card.base) ++i;
    if (i == count) {
      into[count++] = card;
    } else if (into[i].extended == 0) {
      into[i].extended = card.extended;  // the card knows its second range; a BIOS table does not
    }
  }
  return count;
}

}  // namespace korlix::korlixhw
