#include <korlix/machine/devices/keyboard_controller.h>

#include <algorithm>
#include <utility>

#include <korlix/machine/journal.h>
#include <korlix/base/hex.h>

namespace korlix::machine {

namespace kbc = keyboard_controller;

namespace {

std::uint8_t with(std::uint8_t value, std::uint8_t bits) { return static_cast<std::uint8_t>(value | bits); }
std::uint8_t without(std::uint8_t value, std::uint8_t bits) { return static_cast<std::uint8_t>(value & ~bits); }

}  // namespace

KeyboardController::KeyboardController(Journal* journal) : journal_(journal), command_port_(*this) {}

void KeyboardController::reset() { state_ = State{}; }

std::optional<std::uint8_t> KeyboardController::output_buffer() const {
  if (!state_.output) return std::nullopt;
  return state_.output->value;
}

std::vector<std::uint8_t> KeyboardController::pending() const {
  std::vector<std::uint8_t> out;
  out.reserve(state_.queue.size());
  for (const Byte& b : state_.queue) out.push_back(b.value);
  return out;
}

// --- Ports -------------------------------------------------------------------

// Attached as 8-bit ports: the bus hands over one byte at a time, and only
// offset 0 of each is decoded.
std::uint32_t KeyboardController::read(std::uint16_t offset, Width) {
  return offset == 0 ? read_data() : kbc::kUndecodedByte;
}

void KeyboardController::write(std::uint16_t offset, Width, std::uint32_t value) {
  if (offset == 0) write_data(static_cast<std::uint8_t>(value));
}

std::uint32_t KeyboardController::CommandPort::read(std::uint16_t offset, Width) {
  return offset == 0 ? controller_.status() : kbc::kUndecodedByte;
}

void KeyboardController::CommandPort::write(std::uint16_t offset, Width, std::uint32_t value) {
  if (offset == 0) controller_.write_command(static_cast<std::uint8_t>(value));
}

std::uint8_t KeyboardController::status() const noexcept {
  std::uint8_t bits = kbc::kStatusNotInhibited;
  if (state_.output) {
    bits |= kbc::kStatusOutputFull;
    if (state_.output->origin == Origin::aux) bits |= kbc::kStatusAuxOutput;
    // Input is taken at once, but with the output buffer taken and the queue
    // full the answer to it would be lost: the controller shows itself busy,
    // so that a program (or the driver) that waits for room does not write
    // into the void.
    if (state_.queue.full()) bits |= kbc::kStatusInputFull;
  }
  if ((state_.config & kbc::kConfigSystem) != 0) bits |= kbc::kStatusSystem;
  if (state_.last_write_command) bits |= kbc::kStatusLastCommand;
  return bits;
}

// With OBF clear the data port still shows the latch: the byte read last.
std::uint8_t KeyboardController::read_data() {
  if (!state_.output) return state_.last_output;
  state_.last_output = state_.output->value;
  state_.output.reset();
  refill();
  return state_.last_output;
}

void KeyboardController::write_data(std::uint8_t value) {
  state_.last_write_command = false;
  if (state_.pending_command) {
    const std::uint8_t command = *state_.pending_command;
    state_.pending_command.reset();
    finish_command(command, value);
    return;
  }
  to_keyboard(value);
}

// --- Controller commands -----------------------------------------------------

void KeyboardController::write_command(std::uint8_t code) {
  state_.last_write_command = true;
  // A command replaces one still waiting for its data byte.
  if (state_.pending_command) {
    if (noting())
      note("kbc.command", base::hex(code, 2),
           "replaces " + base::hex(*state_.pending_command, 2) + ", which got no data byte");
    state_.pending_command.reset();
  }
  switch (code) {
    case kbc::kCmdReadConfig: push({state_.config, Origin::controller}); break;
    case kbc::kCmdWriteConfig:
    case kbc::kCmdWriteOutputPort:
    case kbc::kCmdWriteKeyboardBuffer:
    case kbc::kCmdWriteAuxBuffer:
    case kbc::kCmdWriteAux: state_.pending_command = code; break;
    case kbc::kCmdDisableAux: set_config(with(state_.config, kbc::kConfigAuxDisabled)); break;
    case kbc::kCmdEnableAux: set_config(without(state_.config, kbc::kConfigAuxDisabled)); break;
    case kbc::kCmdTestAux:
    case kbc::kCmdTestKeyboard: push({kbc::kInterfaceOk, Origin::controller}); break;
    case kbc::kCmdSelfTest:
      set_config(with(state_.config, kbc::kConfigSystem));
      push({kbc::kSelfTestPassed, Origin::controller});
      break;
    case kbc::kCmdDisableKeyboard: set_config(with(state_.config, kbc::kConfigKeyboardDisabled)); break;
    case kbc::kCmdEnableKeyboard: set_config(without(state_.config, kbc::kConfigKeyboardDisabled)); break;
    case kbc::kCmdReadOutputPort: push({state_.output_port, Origin::controller}); break;
    default:
      if (code >= kbc::kCmdPulseFirst) {
        // A 0 in the low nibble pulses that output port line; line 0 is reset.
        if ((code & kbc::kOutputPortNotReset) == 0) request_reset("command", code);
        break;
      }
      if (noting()) note("kbc.command", base::hex(code, 2), "not supported, ignored");
      break;
  }
}

void KeyboardController::finish_command(std::uint8_t command, std::uint8_t value) {
  switch (command) {
    case kbc::kCmdWriteConfig: set_config(value); break;
    case kbc::kCmdWriteOutputPort:
      state_.output_port = value;
      if ((value & kbc::kOutputPortNotReset) == 0) request_reset("output port <-", value);
      break;
    case kbc::kCmdWriteKeyboardBuffer: push({value, Origin::controller}); break;
    case kbc::kCmdWriteAuxBuffer: push({value, Origin::aux}); break;
    case kbc::kCmdWriteAux: if (noting()) note("kbc.aux", base::hex(value, 2), "no aux device, byte swallowed"); break;
    default: break;
  }
}

// The keyboard may have been let through again: what it sent while held
// back can move up.
void KeyboardController::set_config(std::uint8_t config) {
  state_.config = config;
  refill();
}

void KeyboardController::request_reset(std::string_view why, std::uint8_t value) {
  if (noting()) note("kbc.reset", std::string(why) + " " + base::hex(value, 2), "system reset requested");
}

// --- The keyboard ------------------------------------------------------------

void KeyboardController::type(std::uint8_t code) {
  if (!state_.keyboard.scanning) {
    if (noting()) note("kbc.type", base::hex(code, 2), "keyboard not scanning, code lost");
    return;
  }
  push({code, Origin::keyboard});
}

void KeyboardController::keyboard_answer(std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) push({b, Origin::keyboard});
}

void KeyboardController::to_keyboard(std::uint8_t value) {
  // Sending means releasing the keyboard clock: the controller lets the
  // keyboard through again, so its answer can come back.
  set_config(without(state_.config, kbc::kConfigKeyboardDisabled));
  KeyboardState& kbd = state_.keyboard;
  // Any byte after 0xED or 0xF3 is that command's parameter.
  if (kbd.awaiting) {
    if (*kbd.awaiting == kbc::kKbdSetLeds) {
      kbd.leds = static_cast<std::uint8_t>(value & kbc::kLedMask);
    } else {
      kbd.typematic = static_cast<std::uint8_t>(value & kbc::kTypematicMask);
    }
    kbd.awaiting.reset();
    keyboard_answer({kbc::kKbdAck});
    return;
  }
  switch (value) {
    case kbc::kKbdSetLeds:
    case kbc::kKbdSetTypematic:
      kbd.awaiting = value;
      keyboard_answer({kbc::kKbdAck});
      break;
    case kbc::kKbdEcho: keyboard_answer({kbc::kKbdEcho}); break;
    case kbc::kKbdIdentify: keyboard_answer({kbc::kKbdAck, kbc::kKbdIdFirst, kbc::kKbdIdSecond}); break;
    case kbc::kKbdEnable:
      kbd.scanning = true;
      keyboard_answer({kbc::kKbdAck});
      break;
    case kbc::kKbdDisable:
      kbd = KeyboardState{};
      kbd.scanning = false;
      keyboard_answer({kbc::kKbdAck});
      break;
    case kbc::kKbdSetDefaults: {
      const bool scanning = kbd.scanning;
      kbd = KeyboardState{};
      kbd.scanning = scanning;
      keyboard_answer({kbc::kKbdAck});
      break;
    }
    case kbc::kKbdReset:
      kbd = KeyboardState{};
      keyboard_answer({kbc::kKbdAck, kbc::kKbdSelfTestPassed});
      break;
    default:
      keyboard_answer({kbc::kKbdResend});
      if (noting())
        note("kbc.keyboard", base::hex(value, 2),
             "not a command the keyboard knows, answered " + base::hex(kbc::kKbdResend, 2));
      break;
  }
}

// --- The queue ---------------------------------------------------------------

KeyboardController::Byte KeyboardController::Queue::take(const Byte* at) noexcept {
  const auto index = static_cast<std::size_t>(at - bytes_.data());
  const Byte byte = bytes_[index];
  std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(index) + 1,
            bytes_.begin() + static_cast<std::ptrdiff_t>(size_), bytes_.begin() + static_cast<std::ptrdiff_t>(index));
  --size_;
  return byte;
}

bool KeyboardController::Queue::operator==(const Queue& other) const noexcept {
  return std::equal(begin(), end(), other.begin(), other.end());
}

// Keyboard bytes wait while the keyboard is disabled; the controller's own
// bytes are placed in the output buffer by the controller itself.
bool KeyboardController::may_deliver(Origin origin) const noexcept {
  return origin != Origin::keyboard || (state_.config & kbc::kConfigKeyboardDisabled) == 0;
}

// The output buffer is only ever empty while nothing that may go waits in
// the queue (refill() runs whenever it empties or the keyboard is let
// through), so a byte going straight in overtakes nothing it should not.
void KeyboardController::push(Byte byte) {
  if (!state_.output && may_deliver(byte.origin)) {
    state_.output = byte;
    return;
  }
  if (state_.queue.full()) {
    if (!state_.overrun_noted) {
      state_.overrun_noted = true;
      if (noting())
        note("kbc.overrun", base::hex(byte.value, 2),
             std::to_string(kbc::kQueueCapacity) + " bytes waiting, byte dropped");
    }
    return;
  }
  state_.queue.push_back(byte);
}

void KeyboardController::refill() {
  if (state_.output) return;
  const auto next = std::find_if(state_.queue.begin(), state_.queue.end(),
                                 [this](const Byte& b) { return may_deliver(b.origin); });
  if (next == state_.queue.end()) return;
  state_.output = state_.queue.take(next);
  state_.overrun_noted = false;
}

void KeyboardController::note(std::string call, std::string args, std::string result) {
  if (journal_ != nullptr) journal_->record(Source::device, std::move(call), std::move(args), std::move(result));
}

bool KeyboardController::noting() const noexcept { return journal_ != nullptr && journal_->takes_text(); }

}  // namespace korlix::machine
