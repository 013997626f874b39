// The 8042 keyboard controller of the PC/AT and its keyboard: the data port
// at 0x60 and the status/command port at 0x64. Bytes for the host (scan
// codes, the keyboard's answers, the controller's own answers) reach it one
// at a time through the output buffer, from a queue behind it.
//
// The controller handles every byte the moment it is written, so the input
// buffer is never full (IBF reads 0) and an answer is in the output buffer,
// or queued behind it, when the write returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/machine/port_bus.h>

namespace korlix::machine {

class Journal;

namespace keyboard_controller {
// Where a PC decodes the controller: two single ports. 0x61-0x63 between
// them belong to other devices (0x61 is system control port B).
inline constexpr std::uint16_t kDataPort = 0x60;
inline constexpr std::uint16_t kCommandPort = 0x64;
inline constexpr std::uint16_t kPortCount = 1;  // each of the two

// What a port offset other than 0 reads as, were it ever asked.
inline constexpr std::uint8_t kUndecodedByte = 0xFF;

// Status bits (read 0x64).
inline constexpr std::uint8_t kStatusOutputFull = 0x01;     // OBF: a byte waits at 0x60
inline constexpr std::uint8_t kStatusInputFull = 0x02;      // IBF: set while a byte written now would find no room
inline constexpr std::uint8_t kStatusSystem = 0x04;         // SYS: command byte bit 2, set by the self test
inline constexpr std::uint8_t kStatusLastCommand = 0x08;    // A2: the last write went to 0x64
inline constexpr std::uint8_t kStatusNotInhibited = 0x10;   // INH: keylock open; always 1 here
inline constexpr std::uint8_t kStatusAuxOutput = 0x20;      // AUXB: the waiting byte is from the aux device

// Command byte bits (commands 0x20/0x60).
inline constexpr std::uint8_t kConfigKeyboardIrq = 0x01;       // latched only: no interrupt line here
inline constexpr std::uint8_t kConfigAuxIrq = 0x02;            // latched only
inline constexpr std::uint8_t kConfigSystem = 0x04;            // the SYS status bit
inline constexpr std::uint8_t kConfigKeyboardDisabled = 0x10;  // keyboard bytes wait in the queue
inline constexpr std::uint8_t kConfigAuxDisabled = 0x20;       // latched only: no aux device here
inline constexpr std::uint8_t kConfigTranslate = 0x40;         // latched only: codes are given already translated
// As an AT BIOS leaves it: keyboard interrupt on, self test passed,
// translation on, keyboard and aux enabled.
inline constexpr std::uint8_t kConfigPowerOn = kConfigKeyboardIrq | kConfigSystem | kConfigTranslate;  // 0x45

// Output port bits (commands 0xD0/0xD1).
inline constexpr std::uint8_t kOutputPortNotReset = 0x01;  // 0 holds the CPU in reset
inline constexpr std::uint8_t kOutputPortA20 = 0x02;       // A20 gate; latched only
// CPU running, A20 on, the spare lines and the keyboard clock and data
// released high, the two buffer-full interrupt lines low.
inline constexpr std::uint8_t kOutputPortPowerOn = 0xCF;

// Controller commands (write 0x64).
inline constexpr std::uint8_t kCmdReadConfig = 0x20;         // command byte -> output
inline constexpr std::uint8_t kCmdWriteConfig = 0x60;        // next data byte -> command byte
inline constexpr std::uint8_t kCmdDisableAux = 0xA7;
inline constexpr std::uint8_t kCmdEnableAux = 0xA8;
inline constexpr std::uint8_t kCmdTestAux = 0xA9;            // -> kInterfaceOk
inline constexpr std::uint8_t kCmdSelfTest = 0xAA;           // -> kSelfTestPassed, sets SYS
inline constexpr std::uint8_t kCmdTestKeyboard = 0xAB;       // -> kInterfaceOk
inline constexpr std::uint8_t kCmdDisableKeyboard = 0xAD;
inline constexpr std::uint8_t kCmdEnableKeyboard = 0xAE;
inline constexpr std::uint8_t kCmdReadOutputPort = 0xD0;     // output port -> output
inline constexpr std::uint8_t kCmdWriteOutputPort = 0xD1;    // next data byte -> output port
inline constexpr std::uint8_t kCmdWriteKeyboardBuffer = 0xD2;  // next data byte -> output, as from the keyboard
inline constexpr std::uint8_t kCmdWriteAuxBuffer = 0xD3;     // next data byte -> output, as from the aux device
inline constexpr std::uint8_t kCmdWriteAux = 0xD4;           // next data byte -> the aux device (none: swallowed)
inline constexpr std::uint8_t kCmdPulseFirst = 0xF0;         // 0xF0-0xFF: pulse the output port lines whose
                                                             // bit in the low nibble is 0; 0xFE pulses reset
inline constexpr std::uint8_t kCmdPulseReset = 0xFE;
inline constexpr std::uint8_t kSelfTestPassed = 0x55;
inline constexpr std::uint8_t kInterfaceOk = 0x00;

// Keyboard commands (write 0x60 with no controller command waiting).
inline constexpr std::uint8_t kKbdSetLeds = 0xED;       // + parameter: bits 0-2 scroll, num, caps lock
inline constexpr std::uint8_t kKbdEcho = 0xEE;          // -> kKbdEcho
inline constexpr std::uint8_t kKbdIdentify = 0xF2;      // -> ACK, then the two id bytes
inline constexpr std::uint8_t kKbdSetTypematic = 0xF3;  // + parameter: bits 0-6 rate and delay
inline constexpr std::uint8_t kKbdEnable = 0xF4;        // start scanning
inline constexpr std::uint8_t kKbdDisable = 0xF5;       // stop scanning, defaults back
inline constexpr std::uint8_t kKbdSetDefaults = 0xF6;
inline constexpr std::uint8_t kKbdReset = 0xFF;         // -> ACK, kKbdSelfTestPassed
// Keyboard answers.
inline constexpr std::uint8_t kKbdAck = 0xFA;
inline constexpr std::uint8_t kKbdResend = 0xFE;  // the answer to a command the keyboard does not know
inline constexpr std::uint8_t kKbdSelfTestPassed = 0xAA;
inline constexpr std::uint8_t kKbdIdFirst = 0xAB;  // an MF2 keyboard: 0xAB 0x83
inline constexpr std::uint8_t kKbdIdSecond = 0x83;
// Keyboard parameters.
inline constexpr std::uint8_t kLedMask = 0x07;
inline constexpr std::uint8_t kTypematicMask = 0x7F;
inline constexpr std::uint8_t kTypematicDefault = 0x2B;  // 10.9 characters a second after 500 ms

// Bytes that can wait behind the output buffer (a real 8042 holds one, and
// the keyboard about sixteen). When the queue is full a new byte is dropped
// and the overrun noted; what already waits is kept.
inline constexpr std::size_t kQueueCapacity = 256;
}  // namespace keyboard_controller

class KeyboardController final : public PortDevice {
 public:
  // Where a byte for the host came from. It decides AUXB, and whether the
  // byte may pass into the output buffer while the keyboard is disabled.
  enum class Origin : std::uint8_t {
    keyboard,    // sent by the keyboard (a scan code, an answer): waits while the keyboard is disabled
    controller,  // the controller's answer, or written with 0xD2: never held back
    aux,         // written with 0xD3: shows AUXB; never held back
  };

  struct Byte {
    std::uint8_t value = 0;
    Origin origin = Origin::controller;

    bool operator==(const Byte&) const = default;
  };

  // The bytes waiting behind the output buffer, oldest first, in room set
  // aside with the controller: the port trap pushes and takes them inside a
  // signal handler, where nothing may be allocated.
  class Queue {
   public:
    std::size_t size() const noexcept { return size_; }
    bool full() const noexcept { return size_ == keyboard_controller::kQueueCapacity; }
    const Byte* begin() const noexcept { return bytes_.data(); }
    const Byte* end() const noexcept { return bytes_.data() + size_; }
    // Only while not full().
    void push_back(Byte byte) noexcept { bytes_[size_++] = byte; }
    // Takes out the byte `at` points to; the ones behind it move up.
    Byte take(const Byte* at) noexcept;

    bool operator==(const Queue& other) const noexcept;

   private:
    std::array<Byte, keyboard_controller::kQueueCapacity> bytes_{};
    std::size_t size_ = 0;
  };

  // The keyboard at the end of the cable, as far as its commands go.
  struct KeyboardState {
    bool scanning = true;  // sends codes for keys pressed
    std::uint8_t leds = 0;
    std::uint8_t typematic = keyboard_controller::kTypematicDefault;
    // A command (0xED, 0xF3) whose parameter the next byte is.
    std::optional<std::uint8_t> awaiting;

    bool operator==(const KeyboardState&) const = default;
  };

  struct State {
    std::uint8_t config = keyboard_controller::kConfigPowerOn;  // the command byte
    std::uint8_t output_port = keyboard_controller::kOutputPortPowerOn;
    std::optional<Byte> output;  // the output buffer; OBF while it holds a byte
    std::uint8_t last_output = 0;  // what 0x60 reads with OBF clear: the byte read last
    Queue queue;                   // behind the output buffer
    // A controller command whose data byte the next write to 0x60 is.
    std::optional<std::uint8_t> pending_command;
    bool last_write_command = false;  // A2
    bool overrun_noted = false;       // a drop since the queue last had room was journaled
    KeyboardState keyboard;

    bool operator==(const State&) const = default;
  };

  explicit KeyboardController(Journal* journal = nullptr);
  KeyboardController(const KeyboardController&) = delete;
  KeyboardController& operator=(const KeyboardController&) = delete;

  // The data port (0x60): attach at keyboard_controller::kDataPort.
  std::string_view name() const noexcept override { return "kbc"; }
  std::uint32_t read(std::uint16_t offset, Width width) override;
  void write(std::uint16_t offset, Width width, std::uint32_t value) override;
  // As the BIOS leaves it: command byte kConfigPowerOn, output port
  // kOutputPortPowerOn, nothing waiting, the keyboard scanning with
  // default settings and its lights off.
  void reset() override;

  // The status/command port (0x64): attach at keyboard_controller::kCommandPort.
  // It belongs to the controller and lives as long as it.
  PortDevice& command_port() noexcept { return command_port_; }

  // A key event: the keyboard sends `code` as the host will read it (any
  // translation already done). While the keyboard is not scanning (0xF5) the
  // code is lost, as on a real keyboard, and journaled.
  void type(std::uint8_t code);

  std::optional<std::uint8_t> output_buffer() const;
  // The bytes queued behind the output buffer, oldest first.
  std::vector<std::uint8_t> pending() const;
  const State& state() const noexcept { return state_; }

 private:
  class CommandPort final : public PortDevice {
   public:
    explicit CommandPort(KeyboardController& controller) : controller_(controller) {}
    std::string_view name() const noexcept override { return "kbc command"; }
    std::uint32_t read(std::uint16_t offset, Width width) override;
    void write(std::uint16_t offset, Width width, std::uint32_t value) override;
    // Nothing of its own: the controller's reset covers it.
    void reset() override {}

   private:
    KeyboardController& controller_;
  };

  std::uint8_t status() const noexcept;
  std::uint8_t read_data();
  void write_data(std::uint8_t value);
  void write_command(std::uint8_t code);
  void finish_command(std::uint8_t command, std::uint8_t value);
  void to_keyboard(std::uint8_t value);
  void keyboard_answer(std::initializer_list<std::uint8_t> bytes);
  void set_config(std::uint8_t config);
  void request_reset(std::string_view why, std::uint8_t value);
  bool may_deliver(Origin origin) const noexcept;
  // Queues a byte for the host, straight into the output buffer when that
  // is free and nothing may go before it.
  void push(Byte byte);
  // Moves the oldest byte that may go into the empty output buffer.
  void refill();
  // Whether the journal takes words now (not inside the port trap): they
  // are built only then.
  bool noting() const noexcept;
  void note(std::string call, std::string args, std::string result);

  Journal* journal_;
  CommandPort command_port_;
  State state_;
};

}  // namespace korlix::machine
