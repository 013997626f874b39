// The emulated PC's port bus with every device on it: IN and OUT of any width
// at any port, as a program on the direct path or the stand-in driver issues
// them, interleaved with the machine clock running on and with what happens
// outside the program (the operator's printer panel, a key pressed, a test
// plug on a parallel port). The devices' state machines (the Centronics
// handshake and its misuse log, the CMOS clock's set mode and formats, the
// ATA command and transfer, the 8042's command and queue) see every order
// of events a program could put them through.
//
// The machine is the default one with everything a configuration can add:
// parallel ports at 0x378, 0x278 and 0x3BC, the configured printer on LPT1
// and a second, slower printer plugged into LPT2; an ATA master and slave on
// the primary channel and only a slave on the secondary (so the selected
// drive can be absent while the other answers); the CMOS/RTC, the FIFO card
// at 0x300 and the 8042. The clock is virtual.
//
// Input: up to 4096 records (and at most 8192 accesses, an event counting as
// one), each
//   byte 0      op: bit 0 write (else read); bits 1-2 width: 0 byte, 1 word,
//               2 dword, 3 no access but an outside event (below);
//               bit 3 the clock advances after the record; bits 4-6 r: the
//               access is made 2^r times (a 256-word IDENTIFY block is two
//               records); bit 7 the port comes from the table below
//   then        the port: with bit 7 one byte, an index into kPorts (mod its
//               size); otherwise two bytes, a raw port (little-endian)
//   then        for a write, the value: 1, 2 or 4 bytes little-endian
//   then        with bit 3, two bytes little-endian: bits 0-13 an amount,
//               bits 14-15 its unit: microseconds, milliseconds, seconds,
//               hours
// An event record (width 3) has no port and no value but two bytes, what
// and arg; what's bits 0-3 pick the event (mod 10), bits 4-5 a printer
// (even: LPT1's, odd: LPT2's) or a parallel port (1 + value mod 3):
//   0 set_online(arg bit 0)     1 set_paper_out(arg bit 0)
//   2 set_error(arg bit 0)      3 set_paper_capacity(arg bit 7 ? none : arg & 0x7F)
//   4 load_paper(as 3)          5 printer power cycle
//   6 a key typed: arg is the code
//   7 every device reset, as at a machine reset
//   8 drive_input(pin arg & 0x1F, level arg bit 7) on a parallel port
//   9 LPT2's printer unplugged, or plugged back in
// Missing bytes at the end of the input read as zero.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <korlix/base/width_mask.h>
#include <korlix/emulated/emulated_platform.h>
#include <korlix/machine/board.h>

namespace {

using namespace korlix;
using machine::Width;

constexpr std::size_t kMaxRecords = 4096;
constexpr std::size_t kMaxAccesses = 8192;

// Every port a device decodes, and a few beside them that none does (or that
// a wide access reaches past the end of a device from).
constexpr std::uint16_t kPorts[] = {
    0x60,  0x64,  0x70,  0x71,                                              // 8042, CMOS/RTC
    0x300, 0x301, 0x302, 0x303, 0x304, 0x305, 0x306, 0x307,                 // FIFO card
    0x378, 0x379, 0x37A, 0x278, 0x279, 0x27A, 0x3BC, 0x3BD, 0x3BE,         // LPT1-3
    0x1F0, 0x1F1, 0x1F2, 0x1F3, 0x1F4, 0x1F5, 0x1F6, 0x1F7, 0x3F6,         // primary ATA
    0x170, 0x171, 0x172, 0x173, 0x174, 0x175, 0x176, 0x177, 0x376,         // secondary ATA
    0x61,  0x72,  0x80,  0x2FF, 0x308, 0x37B, 0x3F7, 0x1EF, 0x377, 0xFFFF,  // nobody's
};

// The input as a stream; past its end, zeros.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const noexcept { return size_ == 0; }
  std::uint32_t take(unsigned bytes) noexcept {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < bytes && size_ > 0; ++i, ++data_, --size_) value |= std::uint32_t{*data_} << (8 * i);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

std::uint64_t advance_us(std::uint16_t encoded) {
  constexpr std::uint64_t kUnits[] = {1, 1000, 1000000, 3600000000};
  return std::uint64_t{encoded & 0x3FFFu} * kUnits[encoded >> 14];
}

std::optional<std::size_t> capacity(std::uint8_t arg) {
  if ((arg & 0x80) != 0) return std::nullopt;
  return std::size_t{arg & 0x7Fu};
}

machine::MachineConfig full_machine() {
  machine::MachineConfig config = emulated::default_machine();
  config.lpt_table = {0x378, 0x278, 0x3BC};
  config.devices.cmos_rtc = true;
  config.devices.fifo_card = true;
  config.devices.parallel_ports = true;
  config.devices.keyboard_controller = true;
  config.devices.printer.attached = true;
  machine::AtaDiskModel slave = machine::default_disk();
  slave.model = "KORLIX SLAVE";
  slave.serial = "KX0000000002";
  slave.heads = 15;
  slave.double_word_io = false;
  config.devices.disks = {machine::default_disk(), slave, std::nullopt, slave};
  // Small enough that the ring wraps within an input.
  config.journal_capacity = 256;
  return config;
}

void event(machine::Board& board, machine::Printer& lpt2_printer, bool& lpt2_plugged, std::uint8_t what,
           std::uint8_t arg) {
  const unsigned which = (what >> 4) & 3u;
  machine::Printer& printer = (which & 1u) != 0 ? lpt2_printer : *board.printer();
  switch ((what & 0x0Fu) % 10u) {
    case 0: printer.set_online((arg & 1u) != 0); break;
    case 1: printer.set_paper_out((arg & 1u) != 0); break;
    case 2: printer.set_error((arg & 1u) != 0); break;
    case 3: printer.set_paper_capacity(capacity(arg)); break;
    case 4: printer.load_paper(capacity(arg)); break;
    case 5: printer.reset(); break;
    case 6: board.keyboard_controller()->type(arg); break;
    case 7: board.pc().bus().reset_devices(); break;
    case 8: board.parallel_port(1 + static_cast<int>(which % 3u))->drive_input(arg & 0x1F, (arg & 0x80) != 0); break;
    case 9:
      lpt2_plugged = !lpt2_plugged;
      board.parallel_port(2)->attach(lpt2_plugged ? &lpt2_printer : nullptr);
      break;
  }
}

bool printer_sound(const machine::Printer& printer, std::uint64_t now_us) {
  return printer.misuses().size() <= machine::printer::kMisuseLogCapacity && printer.state().last_us <= now_us;
}

bool channel_sound(const machine::AtaChannel& channel) {
  for (const auto& drive : channel.state().drives) {
    if (drive.transfer_next > drive.transfer_end || drive.transfer_end > machine::ata_disk::kIdentifyWords) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  machine::Board board(full_machine());
  // A slower printer than LPT1's, so that strobes, takes and acks at other
  // distances from each other are reached with the same port accesses.
  machine::Printer lpt2_printer(board.clock(), &board.journal(),
                                machine::PrinterTiming{.min_strobe_us = 20, .busy_us = 100, .ack_us = 10, .init_us = 50});
  lpt2_printer.set_paper_capacity(64);
  bool lpt2_plugged = true;
  board.parallel_port(2)->attach(&lpt2_printer);

  machine::PortBus& bus = board.pc().bus();
  Reader in(data, size);
  std::size_t accesses = 0;
  for (std::size_t record = 0; record < kMaxRecords && accesses < kMaxAccesses && !in.empty(); ++record) {
    const std::uint8_t op = static_cast<std::uint8_t>(in.take(1));
    const unsigned width_code = (op >> 1) & 3u;
    if (width_code == 3) {
      const auto what = static_cast<std::uint8_t>(in.take(1));
      const auto arg = static_cast<std::uint8_t>(in.take(1));
      event(board, lpt2_printer, lpt2_plugged, what, arg);
      ++accesses;
    } else {
      const Width width = width_code == 0 ? Width::byte : width_code == 1 ? Width::word : Width::dword;
      const std::uint16_t port = (op & 0x80) != 0 ? kPorts[in.take(1) % std::size(kPorts)]
                                                  : static_cast<std::uint16_t>(in.take(2));
      const bool is_write = (op & 1u) != 0;
      const std::uint32_t value = is_write ? in.take(static_cast<unsigned>(width)) : 0;
      for (unsigned n = 1u << ((op >> 4) & 7u); n > 0 && accesses < kMaxAccesses; --n, ++accesses) {
        if (is_write) {
          bus.write(port, width, value);
        } else if (bus.read(port, width) > base::all_ones(static_cast<unsigned>(width))) {
          __builtin_trap();  // more bits than the access is wide
        }
      }
    }
    if ((op & 0x08) != 0) board.clock().advance_us(advance_us(static_cast<std::uint16_t>(in.take(2))));
  }

  // What the devices promise to keep bounded, however they were driven.
  const std::uint64_t now = board.clock().now_us();
  if (!printer_sound(*board.printer(), now) || !printer_sound(lpt2_printer, now)) __builtin_trap();
  for (int n = 1; n <= 3; ++n) {
    if (board.parallel_port(n)->pin_changes().size() > machine::parallel_port::kPinLogCapacity) __builtin_trap();
  }
  for (int c = 0; c < 2; ++c) {
    if (!channel_sound(*board.ata_channel(c))) __builtin_trap();
  }
  if (board.keyboard_controller()->pending().size() > machine::keyboard_controller::kQueueCapacity) __builtin_trap();
  board.parallel_port(2)->attach(nullptr);  // the printer goes before the board
  return 0;
}
