// A PC parallel port in standard (output-only) mode, the way the IBM PC
// printer adapter and every compatible since present it at 0x378/0x278/0x3BC:
// a data latch, a status register that reads five input pins, and a control
// register that drives four output pins. What is plugged into the connector is
// a ParallelPeer; the port sees it only through pin levels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/machine/guard.h>
#include <korlix/machine/port_bus.h>

namespace korlix::machine {

class Clock;
class Journal;

namespace parallel_port {
// Where LPT1 usually sits, and how many ports a standard port decodes.
inline constexpr std::uint16_t kDefaultBase = 0x378;
inline constexpr std::uint16_t kPortCount = 3;
// Whether a port's registers (base to base+2) all lie below 0x10000.
constexpr bool fits_at(std::uint16_t base) noexcept { return base <= 0xFFFF - kPortCount + 1; }

// Port offsets.
inline constexpr std::uint16_t kData = 0;     // write: latch pins 2-9; read: the latch (output only)
inline constexpr std::uint16_t kStatus = 1;   // read-only: the input pins
inline constexpr std::uint16_t kControl = 2;  // the output pins 1, 14, 16, 17 and the IRQ enable

// Status bits. Each reads the pin as it stands, except Busy, which the
// adapter inverts.
inline constexpr std::uint8_t kStatusUnused = 0x07;    // bits 0-2: not wired on a standard port, read as 1
inline constexpr std::uint8_t kStatusError = 0x08;     // pin 15 nError: 0 = the printer reports a fault
inline constexpr std::uint8_t kStatusSelect = 0x10;    // pin 13 Select: 1 = online and selected
inline constexpr std::uint8_t kStatusPaperEnd = 0x20;  // pin 12 PaperEnd: 1 = out of paper
inline constexpr std::uint8_t kStatusAck = 0x40;       // pin 10 nAck: 0 during the acknowledge pulse
inline constexpr std::uint8_t kStatusBusy = 0x80;      // pin 11 Busy, inverted: 1 = pin low, printer ready

// Control bits. Strobe, auto feed and select-in are inverted on the way to
// their pins, init is not, so writing 0 leaves the printer initialising.
inline constexpr std::uint8_t kControlStrobe = 0x01;     // 1: pin 1 nStrobe low (strobe asserted)
inline constexpr std::uint8_t kControlAutoFeed = 0x02;   // 1: pin 14 nAutoFeed low (LF after each CR)
inline constexpr std::uint8_t kControlInit = 0x04;       // 0: pin 16 nInit low (printer initialises)
inline constexpr std::uint8_t kControlSelectIn = 0x08;   // 1: pin 17 nSelectIn low (printer selected)
inline constexpr std::uint8_t kControlIrqEnable = 0x10;  // interrupt on nAck; latched only: no PIC here
inline constexpr std::uint8_t kControlDirection = 0x20;  // bidirectional ports only; latched, no effect here
inline constexpr std::uint8_t kControlLatched = 0x3F;    // the bits the register keeps
// Bits 0-4 read back as written. Bits 5-7 are not on the read path of a
// standard port and read as 1, whatever was written to bit 5.
inline constexpr std::uint8_t kControlReadBack = 0x1F;
inline constexpr std::uint8_t kControlReadAsOne = 0xE0;
// What the BIOS leaves after initialising the port: nInit high, the printer
// selected, strobe and auto feed off.
inline constexpr std::uint8_t kControlPowerOn = kControlInit | kControlSelectIn;

// Connector pins (DB-25).
inline constexpr int kPinStrobe = 1;
inline constexpr int kPinData0 = 2;  // pins 2-9: D0-D7
inline constexpr int kPinData7 = 9;
inline constexpr int kPinAck = 10;
inline constexpr int kPinBusy = 11;
inline constexpr int kPinPaperEnd = 12;
inline constexpr int kPinSelect = 13;
inline constexpr int kPinAutoFeed = 14;
inline constexpr int kPinError = 15;
inline constexpr int kPinInit = 16;
inline constexpr int kPinSelectIn = 17;
inline constexpr int kFirstGroundPin = 18;  // 18-25: ground, always low
inline constexpr int kPinCount = 25;

// The pin-change log keeps the latest this many changes, in a ring that
// grows to this size once and is then written over, oldest first.
inline constexpr std::size_t kPinLogCapacity = 4096;
}  // namespace parallel_port

// The levels of the pins the host drives; true = high.
struct ParallelOutputs {
  std::uint8_t data = 0;   // pins 2-9
  bool strobe = true;      // pin 1 nStrobe
  bool auto_feed = true;   // pin 14 nAutoFeed
  bool init = true;        // pin 16 nInit
  bool select_in = false;  // pin 17 nSelectIn

  bool operator==(const ParallelOutputs&) const = default;
};

// The levels of the pins the peer drives; true = high.
struct ParallelInputs {
  bool ack = true;        // pin 10 nAck
  bool busy = true;       // pin 11 Busy
  bool paper_end = true;  // pin 12 PaperEnd
  bool select = true;     // pin 13 Select
  bool error = true;      // pin 15 nError

  bool operator==(const ParallelInputs&) const = default;
};

// Whatever is plugged into the connector, as the port sees it.
class ParallelPeer {
 public:
  virtual ~ParallelPeer() = default;
  // The host changed one or more output pins; `now_us` is the machine time.
  virtual void outputs_changed(const ParallelOutputs& pins, std::uint64_t now_us) = 0;
  // The peer's status lines as they stand at `now_us`.
  virtual ParallelInputs inputs(std::uint64_t now_us) = 0;
  // When the status lines next change by themselves after `now_us` (see
  // PortDevice::next_change_us); a peer that does not tell is polled.
  virtual std::uint64_t next_change_us(std::uint64_t now_us) const { return now_us; }

 protected:
  ParallelPeer() = default;
  ParallelPeer(const ParallelPeer&) = default;
  ParallelPeer& operator=(const ParallelPeer&) = default;
};

class ParallelPort final : public PortDevice {
 public:
  struct PinChange {
    std::uint64_t time_us = 0;
    int pin = 0;
    bool level = false;

    bool operator==(const PinChange&) const = default;
  };

  struct State {
    std::uint8_t data = 0;
    std::uint8_t control = parallel_port::kControlPowerOn;  // the kControlLatched bits as written
    // What drive_input() holds the input pins at; with nothing plugged in
    // they are pulled up. This is the outside world, so reset() keeps it.
    ParallelInputs driven{};

    bool operator==(const State&) const = default;
  };

  ParallelPort(std::string name, const Clock& clock, Journal* journal = nullptr);

  std::string_view name() const noexcept override { return name_; }
  std::uint32_t read(std::uint16_t offset, Width width) override;
  // The status register changes when the peer's lines do.
  std::uint64_t next_change_us(std::uint64_t now_us) const override {
    return peer_ != nullptr ? peer_->next_change_us(now_us) : kNoChange;
  }
  void write(std::uint16_t offset, Width width, std::uint32_t value) override;
  // The port as the BIOS leaves it: data 0, control kControlPowerOn. The
  // peer is told if that moves any pin.
  void reset() override;

  // Plugs a peer into the connector (null unplugs) and tells it the output
  // levels as they stand. The peer must stay alive while plugged in.
  void attach(ParallelPeer* peer);
  ParallelPeer* peer() const noexcept { return peer_; }

  // Holds an input pin (10, 11, 12, 13 or 15) at a level, as a test plug
  // would. While a peer is plugged in its levels count, and these come back
  // when it is unplugged. Other pins are not inputs: ignored, and journaled.
  void drive_input(int pin, bool level);

  // The level of any connector pin 1-25; ground pins and numbers outside
  // the connector read low.
  bool pin(int n) const;
  ParallelOutputs outputs() const noexcept;
  ParallelInputs inputs() const;

  // Every change of an output pin, and every change of an input pin as the
  // status register saw it, on the machine clock, oldest first. The log is
  // the observer's record, not the port's state: reset() does not clear it
  // (the reset itself shows up in it). A copy, oldest first.
  std::vector<PinChange> pin_changes() const;
  // How many changes were written over in the log.
  std::uint64_t pin_changes_dropped() const noexcept { return pin_log_logged_ - pin_log_.size(); }

  // Reading the log as it grows, for an observer that keeps more than the
  // ring does (a waveform recorder). Changes are numbered from 0, the first
  // ever logged; the ring holds the latest kPinLogCapacity of them.
  //
  // Where the log stands now: the number the next change gets, the levels
  // the changes so far leave the pins at (bit n for pin n: the outputs as
  // driven, the inputs as the status register last saw them, so that each
  // later change flips exactly its pin), and the machine time.
  struct PinLogMark {
    std::uint64_t next = 0;
    std::uint32_t levels = 0;
    std::uint64_t time_us = 0;

    bool operator==(const PinLogMark&) const = default;
  };
  PinLogMark pin_log_mark() const;
  // The changes from number `first` on, oldest first. Those the ring wrote
  // over before they were asked for are counted in `lost`, not made up:
  // read again before kPinLogCapacity more changes come, and none are.
  struct PinLogRead {
    std::vector<PinChange> changes;
    std::uint64_t lost = 0;
    std::uint64_t next = 0;     // where the next read starts
    std::uint64_t time_us = 0;  // the machine time of this read

    bool operator==(const PinLogRead&) const = default;
  };
  PinLogRead pin_changes_since(std::uint64_t first) const;

  // The lock of the machine's owner (see guard.h), taken by the log's
  // readers above so that another thread never reads a change half
  // logged. Logging itself takes nothing: it happens inside the owner's
  // calls, which hold the lock, and perhaps inside the port trap.
  void guard_with(Guard* guard) noexcept { guard_ = guard; }

  const State& state() const noexcept { return state_; }

 private:
  std::uint8_t status();
  void write_control(std::uint8_t value);
  // Logs the output pins that differ from `before` (as output_pin_bits()
  // gives them) and tells the peer.
  void outputs_moved(std::uint32_t before);
  // The output pins' levels as bits, bit n for pin n.
  std::uint32_t output_pin_bits() const noexcept;
  // Logs each pin set in `moved` at its level in `levels` (bit n for pin n,
  // inputs and outputs alike), in pin order: an entry in the pin log and
  // one in the journal each.
  void log_changes(std::uint32_t moved, std::uint32_t levels);
  // Whether the journal takes words now (not inside the port trap): they
  // are built only then.
  bool noting() const noexcept;
  void note(std::string call, std::string args, std::string result);

  std::string name_;
  std::array<char, 8> tag_;  // the name as the journal keeps it
  const Clock& clock_;
  Journal* journal_;
  ParallelPeer* peer_ = nullptr;
  State state_;
  std::vector<PinChange> pin_log_;  // a ring once it holds kPinLogCapacity
  std::size_t pin_log_next_ = 0;    // the slot the next change goes to, once full
  std::uint64_t pin_log_logged_ = 0;  // every change ever logged, kept or written over
  Guard* guard_ = nullptr;
  // The input levels the status register last showed, to log changes.
  std::uint32_t seen_input_bits_;
};

}  // namespace korlix::machine
