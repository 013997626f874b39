/*
 * Assembles an emulated PC from a MachineConfig: a clock, a journal, the PC with its memory and
 * port bus, and a Windows layer, then devices on their port ranges. The constructor's order is
 * load-bearing: the LPT table goes into memory first, the PCI bus and card are added before the
 * legacy parallel ports, and the printer is attached only after both. The PC takes ownership of
 * each device, and the board keeps raw pointers for lookup. The board owns the printer and
 * detaches it from the ports in its destructor.
 */
#include <korlix/machine/board.h>

#include <korlix/machine/devices/ecp_registers.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace korlix::machine {
namespace {

std::unique_ptr<Clock> make_clock(bool real_time) {
  return std::make_unique<Clock>(real_time);
}

}  // namespace

// Every field as MachineConfig's own member initializers leave it.
MachineConfig default_machine() { return MachineConfig{}; }

// Leaves the BIOS table with no LPT addresses and adds a PCI parallel card with its default
// ranges, so add_parallel_ports adds nothing and attach_printer falls back to the card's port.
MachineConfig today_machine() {
  MachineConfig config;
  config.lpt_table = {0, 0, 0};
  config.devices.pci_parallel = PciParallelCardConfig{};
  return config;
}

// The geometry 1024/16/63 gives 1024 * 16 * 63 = 1,032,192 sectors, which build_identify reports
// as both the current and the LBA capacity.
AtaDiskModel default_disk() {
  AtaDiskModel disk;
  disk.model = "KORLIX EMULATED ATA DISK";
  disk.serial = "KX0000000001";
  disk.firmware = "1.00";
  disk.cylinders = 1024;
  disk.heads = 16;
  disk.sectors_per_track = 63;
  disk.buffer_type = 3;
  disk.buffer_sectors = 256;
  disk.ecc_bytes = 4;
  disk.max_multiple = 0x8010;
  disk.double_word_io = true;
  return disk;
}

// journal_, pc_ and windows_ are built from *clock_, so clock_ must come before them in the
// class's declaration order.
Board::Board(const MachineConfig& config)
    : config_(config),
      clock_(make_clock(config.real_time)),
      journal_(*clock_, config.journal_capacity),
      pc_(&journal_, clock_.get()),
      windows_(config.windows, *clock_, journal_) {
  // This reaches memory before any device exists; add_parallel_ports later works from
  // config_.lpt_table, not from memory.
  set_lpt_table(pc_.memory(), config_.lpt_table);
  if (config_.devices.cmos_rtc) {
    cmos_rtc_ = &pc_.add_device({cmos_rtc::kDefaultBase, cmos_rtc::kPortCount, Width::byte},
                                std::make_unique<CmosRtc>(*clock_, &journal_));
  }
  if (config_.devices.fifo_card) {
    fifo_card_ = &pc_.add_device({fifo_card::kDefaultBase, fifo_card::kPortCount, Width::dword},
                                 std::make_unique<FifoCard>(&journal_));
  }
  // The card needs the bus, so the bus is added when only pci_parallel is set.
  if (config_.devices.pci_bus || config_.devices.pci_parallel) add_pci_bus();
  if (config_.devices.parallel_ports) add_parallel_ports();
  // Runs after both kinds of port exist, because it falls back to the card's port when LPT1 was
  // not added.
  attach_printer();
  add_ata_channels();
  if (config_.devices.keyboard_controller) {
    namespace kbc = keyboard_controller;
    keyboard_controller_ = &pc_.add_device({kbc::kDataPort, kbc::kPortCount, Width::byte},
                                           std::make_unique<KeyboardController>(&journal_));
    // The same controller object answers a second range on the bus, through its command_port().
    pc_.bus().attach({kbc::kCommandPort, kbc::kPortCount, Width::byte}, keyboard_controller_->command_port());
  }
}

// Channel c takes disks[2c] as master and disks[2c+1] as slave, so disks 2 and 3 go on the
// secondary base. Each channel's control port is attached as a separate byte range.
void Board::add_ata_channels() {
  namespace ata = ata_disk;
  constexpr std::uint16_t kBases[] = {ata::kPrimaryBase, ata::kSecondaryBase};
  constexpr std::uint16_t kControls[] = {ata::kPrimaryControl, ata::kSecondaryControl};
  for (std::size_t c = 0; c < 2; ++c) {
    const auto& master = config_.devices.disks[2 * c];
    const auto& slave = config_.devices.disks[2 * c + 1];
    if (!master && !slave) continue;  // an empty channel: nothing answers there
    auto channel = std::make_unique<AtaChannel>("ide" + std::to_string(c), &journal_);
    if (master) channel->attach(0, *master);
    if (slave) channel->attach(1, *slave);
    ata_channels_[c] = &pc_.add_device({kBases[c], ata::kPortCount, Width::dword}, std::move(channel));
    pc_.bus().attach({kControls[c], ata::kControlPortCount, Width::byte}, ata_channels_[c]->control_port());
  }
}

AtaChannel* Board::ata_channel(int n) noexcept {
  return (n == 0 || n == 1) ? ata_channels_[static_cast<std::size_t>(n)] : nullptr;
}

void Board::add_parallel_ports() {
  // Entry i becomes "lpt(i+1)" in parallel_ports_[i], so a skipped entry leaves a null slot and
  // the entries after it keep their numbers.
  for (std::size_t i = 0; i < config_.lpt_table.size(); ++i) {
    const std::uint16_t base = config_.lpt_table[i];
    // A table entry is only an address; a port goes where three free ports fit.
    if (base == 0 || !parallel_port::fits_at(base)) continue;
    // One occupied port among the three is enough to skip the entry, for example a base the PCI
    // card already holds.
    bool free = true;
    for (std::uint16_t p = 0; p < parallel_port::kPortCount; ++p) {
      if (pc_.bus().device_at(static_cast<std::uint16_t>(base + p)) != nullptr) free = false;
    }
    if (!free) continue;
    parallel_ports_[i] =
        &pc_.add_device({base, parallel_port::kPortCount, Width::byte},
                        std::make_unique<ParallelPort>("lpt" + std::to_string(i + 1), *clock_, &journal_));
    // The sum is computed in 32 bits so a base near 0xFFFF cannot wrap. The ECP block is added
    // only when its last port stays below 0x10000.
    const std::uint32_t extended = std::uint32_t{base} + ecp_registers::kOffset;
    if (config_.devices.parallel_ecp && extended + ecp_registers::kPortCount <= 0x10000u) {
      pc_.add_device({static_cast<std::uint16_t>(extended), ecp_registers::kPortCount, Width::byte},
                     std::make_unique<EcpRegisters>("lpt" + std::to_string(i + 1) + " ecp"));
    }
  }
}

// The printer goes on LPT1, or on the card where the board has no LPT1.
void Board::attach_printer() {
  ParallelPort* port = parallel_ports_[0] != nullptr ? parallel_ports_[0] : pci_parallel_port_;
  const PrinterConfig& p = config_.devices.printer;
  if (!p.attached || port == nullptr) return;
  printer_ = std::make_unique<Printer>(*clock_, &journal_, p.timing);
  printer_->set_online(p.online);
  printer_->set_paper_out(p.paper_out);
  printer_->set_error(p.error);
  printer_->set_paper_capacity(p.paper_capacity);
  port->attach(printer_.get());
}

void Board::add_pci_bus() {
  // The host bridge always sits at bus 0, device 0, function 0, whether or not a card follows.
  pci_bus_ = &pc_.add_device({pci::kAddressPort, pci::kPortCount, Width::dword}, std::make_unique<PciBus>());
  pci_bus_->add(0, 0, 0, pci::host_bridge());
  if (!config_.devices.pci_parallel) return;
  const PciParallelCardConfig card = *config_.devices.pci_parallel;
  // A misaligned range throws before the card is put on the bus or any port is added. An extended
  // of 0 passes this check.
  if (card.base % pci::kParallelCardBar0Size != 0 || card.extended % pci::kParallelCardBar1Size != 0) {
    throw std::invalid_argument("the PCI parallel card's ranges must be aligned to their sizes (8 and 4 ports)");
  }
  pci_bus_->add(0, pci::kParallelCardSlot, 0, pci::parallel_card(card.base, card.extended));
  pci_parallel_port_ = &pc_.add_device({card.base, parallel_port::kPortCount, Width::byte},
                                       std::make_unique<ParallelPort>("pci lpt", *clock_, &journal_));
  // An extended range of 0 means the card has no ECP registers on the bus.
  if (card.extended != 0) {
    pc_.add_device({card.extended, ecp_registers::kPortCount, Width::byte},
                   std::make_unique<EcpRegisters>("pci lpt ecp"));
  }
}

ParallelPort* Board::parallel_port(int n) noexcept {
  // Port numbers run from 1 to 3 and map to slots 0 to 2; a null result also covers an entry that
  // add_parallel_ports skipped.
  return (n >= 1 && n <= 3) ? parallel_ports_[static_cast<std::size_t>(n - 1)] : nullptr;
}

Board::~Board() {
  // The port must not keep pointing at the printer while both go.
  if (parallel_ports_[0] != nullptr) parallel_ports_[0]->attach(nullptr);
  // The card's port may hold the printer when there is no LPT1, so it is detached too.
  if (pci_parallel_port_ != nullptr) pci_parallel_port_->attach(nullptr);
}

}  // namespace korlix::machine
