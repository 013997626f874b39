// The board: the emulated PC as it is wired. Which devices sit at which
// ports, the BIOS parallel-port table, the clock everything runs on, the
// journal they all write to, the fault plan, and the emulated Windows with
// the driver it loads on top.
//
//   korlix::machine::MachineConfig config = korlix::machine::default_machine();
//   config.devices.printer.online = false;
//   korlix::machine::Board board(config);
//   board.printer()->online();
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

#include <korlix/machine/bios_data_area.h>
#include <korlix/machine/clock.h>
#include <korlix/machine/devices/ata_disk.h>
#include <korlix/machine/devices/cmos_rtc.h>
#include <korlix/machine/devices/fifo_card.h>
#include <korlix/machine/devices/keyboard_controller.h>
#include <korlix/machine/devices/parallel_port.h>
#include <korlix/machine/devices/pci_bus.h>
#include <korlix/machine/devices/printer.h>
#include <korlix/machine/fault_plan.h>
#include <korlix/machine/journal.h>
#include <korlix/machine/pc.h>
#include <korlix/machine/windows/emulated_windows.h>

namespace korlix::machine {

// The printer on the first parallel port, as the machine starts.
struct PrinterConfig {
  bool attached = true;
  bool online = true;
  bool paper_out = false;
  bool error = false;
  std::optional<std::size_t> paper_capacity;  // bytes until the paper runs out; none: endless
  PrinterTiming timing;
};

// The disk on the primary master of the default machine.
AtaDiskModel default_disk();

// A PCIe parallel card: its standard registers at `base` (BAR0, 8 ports, a
// multiple of 8), its extended ones at `extended` (BAR1, 4 ports, a
// multiple of 4; the ECR at +2), or none where `extended` is 0.
struct PciParallelCardConfig {
  std::uint16_t base = 0xD010;
  std::uint16_t extended = 0xD000;
};

struct DeviceConfig {
  bool cmos_rtc = true;        // CMOS RAM and real-time clock at 0x70-0x71
  bool fifo_card = true;       // loopback FIFO test card at 0x300-0x307
  bool parallel_ports = true;  // a standard parallel port at each address of the LPT table
  PrinterConfig printer;       // on the first of them
  bool keyboard_controller = true;  // the 8042 at 0x60 and 0x64
  // IDE disks: primary master, primary slave, secondary master, secondary
  // slave. A channel with a disk sits at 0x1F0/0x3F6 (primary) or
  // 0x170/0x376 (secondary).
  std::array<std::optional<AtaDiskModel>, 4> disks{default_disk(), std::nullopt, std::nullopt, std::nullopt};
  // The parallel ports ECP-capable, their extended registers at base+0x400.
  bool parallel_ecp = false;
  // The PCI bus (configuration mechanism #1 at 0xCF8) with its host bridge;
  // a PCI card brings it too.
  bool pci_bus = false;
  // A PCIe parallel card in slot 5 of the PCI bus. The BIOS's LPT table does
  // not list it, as no BIOS lists a card's ports.
  std::optional<PciParallelCardConfig> pci_parallel{};
};

struct MachineConfig {
  WindowsConfig windows;
  LptTable lpt_table{0x378, 0x278, 0};
  DeviceConfig devices;
  // Explicitly built machines run on a virtual clock: Sleep returns at once
  // and advances the clock. The default machine of a program runs in real time.
  bool real_time = false;
  // The journal keeps the latest entries, however long the machine runs;
  // Journal::kUnbounded keeps them all.
  std::size_t journal_capacity = Journal::kDefaultCapacity;
};

// The machine a program gets without any setup: Windows XP (NT 5.1), C:\WINDOWS,
// KORLIXHW.SYS present, no service, administrator rights, LPT table 0x378,
// 0x278, 0; the CMOS/RTC, the FIFO test card, the parallel ports with a
// printer on LPT1, a disk on the primary master and the 8042; a virtual
// clock (the process default switches to real time).
MachineConfig default_machine();

// Today's PC: no parallel port on the board (the BIOS's LPT table is empty)
// and a PCIe parallel card at 0xD010, its extended registers at 0xD000,
// with the printer on it; otherwise the default machine.
MachineConfig today_machine();

class Board {
 public:
  explicit Board(const MachineConfig& config = default_machine());
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const MachineConfig& config() const noexcept { return config_; }
  Clock& clock() noexcept { return *clock_; }
  // What another thread may read and change while the machine runs: each
  // takes the lock of the machine's owner (see guard.h) where it set one.
  Journal& journal() noexcept { return journal_; }
  FaultPlan& faults() noexcept { return faults_; }
  Pc& pc() noexcept { return pc_; }
  EmulatedWindows& windows() noexcept { return windows_; }
  // The devices, or null where the configuration left them out.
  CmosRtc* cmos_rtc() noexcept { return cmos_rtc_; }
  FifoCard* fifo_card() noexcept { return fifo_card_; }
  // The parallel port of LPT table entry n (1 to 3), or null.
  ParallelPort* parallel_port(int n) noexcept;
  // The PCI bus, and the parallel card's port, or null.
  PciBus* pci_bus() noexcept { return pci_bus_; }
  ParallelPort* pci_parallel_port() noexcept { return pci_parallel_port_; }
  Printer* printer() noexcept { return printer_.get(); }
  // The primary (0) or secondary (1) IDE channel, or null when it has no disk.
  AtaChannel* ata_channel(int n) noexcept;
  KeyboardController* keyboard_controller() noexcept { return keyboard_controller_; }

 private:
  void add_pci_bus();
  void add_parallel_ports();
  void attach_printer();
  void add_ata_channels();

  MachineConfig config_;
  std::unique_ptr<Clock> clock_;
  Journal journal_;
  FaultPlan faults_;
  Pc pc_;
  EmulatedWindows windows_;
  CmosRtc* cmos_rtc_ = nullptr;
  FifoCard* fifo_card_ = nullptr;
  std::array<ParallelPort*, 3> parallel_ports_{};
  PciBus* pci_bus_ = nullptr;
  ParallelPort* pci_parallel_port_ = nullptr;
  std::unique_ptr<Printer> printer_;
  std::array<AtaChannel*, 2> ata_channels_{};
  KeyboardController* keyboard_controller_ = nullptr;
};

}  // namespace korlix::machine
