#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include <korlix/machine/clock.h>
#include <korlix/machine/devices/keyboard_controller.h>
#include <korlix/machine/journal.h>
#include <korlix/machine/port_bus.h>

namespace korlix::machine {
namespace {

namespace kbc = keyboard_controller;
using Bytes = std::vector<std::uint8_t>;

// Idle as the BIOS leaves it: keylock open, self test passed.
constexpr std::uint32_t kIdle = kbc::kStatusNotInhibited | kbc::kStatusSystem;  // 0x14

// The controller on a bus at its usual ports.
class KeyboardControllerTest : public ::testing::Test {
 protected:
  KeyboardControllerTest() {
    bus.attach({kbc::kDataPort, kbc::kPortCount, Width::byte}, kbc);
    bus.attach({kbc::kCommandPort, kbc::kPortCount, Width::byte}, kbc.command_port());
  }

  std::uint32_t status() { return bus.read(kbc::kCommandPort, Width::byte); }
  std::uint32_t data() { return bus.read(kbc::kDataPort, Width::byte); }
  void command(std::uint8_t code) { bus.write(kbc::kCommandPort, Width::byte, code); }
  void put(std::uint8_t value) { bus.write(kbc::kDataPort, Width::byte, value); }
  // Reads while OBF says a byte waits, the way a driver empties the buffer.
  Bytes drain() {
    Bytes out;
    for (int i = 0; i < 1000 && (status() & kbc::kStatusOutputFull) != 0; ++i)
      out.push_back(static_cast<std::uint8_t>(data()));
    return out;
  }

  VirtualClock clock;
  Journal journal{clock};
  KeyboardController kbc{&journal};
  PortBus bus{&journal};
};

TEST_F(KeyboardControllerTest, PowerOnIsIdleWithTheBiosCommandByte) {
  EXPECT_EQ(status(), kIdle);
  EXPECT_EQ(kbc.output_buffer(), std::nullopt);
  EXPECT_TRUE(kbc.pending().empty());
  EXPECT_EQ(data(), 0u) << "nothing read yet: the latch is clear";
  EXPECT_EQ(status(), kIdle);
  command(kbc::kCmdReadConfig);
  EXPECT_EQ(drain(), Bytes{kbc::kConfigPowerOn});
  // The ports between the two are not the controller's.
  for (std::uint16_t port = 0x61; port <= 0x63; ++port) EXPECT_EQ(bus.device_at(port), nullptr);
  EXPECT_TRUE(journal.entries().empty());
}

TEST_F(KeyboardControllerTest, WriteKeyboardBufferPutsTheByteOutAsIfTyped) {
  // The driver's sequence: wait for IBF clear, D2 to 0x64, wait for IBF
  // clear, the code to 0x60; then the host sees OBF and reads the code.
  EXPECT_EQ(status() & kbc::kStatusInputFull, 0u);
  command(kbc::kCmdWriteKeyboardBuffer);
  EXPECT_EQ(status(), kIdle | kbc::kStatusLastCommand);
  EXPECT_EQ(kbc.state().pending_command, kbc::kCmdWriteKeyboardBuffer);
  put(0x1E);
  EXPECT_EQ(status(), kIdle | kbc::kStatusOutputFull) << "A2 clear after a data write, no AUXB";
  EXPECT_EQ(kbc.output_buffer(), 0x1E);
  EXPECT_EQ(data(), 0x1Eu);
  EXPECT_EQ(status(), kIdle);
  EXPECT_EQ(data(), 0x1Eu) << "OBF clear: the last byte again";
  EXPECT_EQ(status(), kIdle);

  // D3 does the same for the aux device, and says so in AUXB.
  command(kbc::kCmdWriteAuxBuffer);
  put(0x08);
  EXPECT_EQ(status(), kIdle | kbc::kStatusOutputFull | kbc::kStatusAuxOutput);
  EXPECT_EQ(data(), 0x08u);
  EXPECT_EQ(status(), kIdle);
}

TEST_F(KeyboardControllerTest, BytesArrivingWhileTheBufferIsFullComeOutInOrder) {
  kbc.type(0x1E);
  kbc.type(0x9E);
  command(kbc::kCmdWriteKeyboardBuffer);
  put(0x30);
  command(kbc::kCmdWriteAuxBuffer);
  put(0x09);
  kbc.type(0xB0);
  command(kbc::kCmdReadConfig);
  EXPECT_EQ(kbc.output_buffer(), 0x1E);
  EXPECT_EQ(kbc.pending(), (Bytes{0x9E, 0x30, 0x09, 0xB0, kbc::kConfigPowerOn}));

  struct Expected {
    std::uint8_t value;
    bool aux;
  };
  const Expected kOut[] = {{0x1E, false}, {0x9E, false}, {0x30, false}, {0x09, true}, {0xB0, false},
                           {kbc::kConfigPowerOn, false}};
  // The last write was the command 0x20: A2 stays set throughout.
  for (const Expected& e : kOut) {
    SCOPED_TRACE(int{e.value});
    EXPECT_EQ(status(), kIdle | kbc::kStatusLastCommand | kbc::kStatusOutputFull | (e.aux ? kbc::kStatusAuxOutput : 0));
    EXPECT_EQ(data(), e.value);
  }
  EXPECT_EQ(status(), kIdle | kbc::kStatusLastCommand);
  EXPECT_TRUE(kbc.pending().empty());
}

TEST_F(KeyboardControllerTest, CommandByteReadsBackAndCarriesTheSystemFlag) {
  command(kbc::kCmdWriteConfig);
  put(kbc::kConfigKeyboardIrq | kbc::kConfigTranslate);  // SYS clear
  EXPECT_EQ(status(), kbc::kStatusNotInhibited);
  command(kbc::kCmdReadConfig);
  EXPECT_EQ(drain(), Bytes{kbc::kConfigKeyboardIrq | kbc::kConfigTranslate});

  // The self test passes and sets the flag again.
  command(kbc::kCmdSelfTest);
  EXPECT_EQ(drain(), Bytes{kbc::kSelfTestPassed});
  EXPECT_EQ(status(), kIdle | kbc::kStatusLastCommand);
  command(kbc::kCmdReadConfig);
  EXPECT_EQ(drain(), Bytes{kbc::kConfigKeyboardIrq | kbc::kConfigSystem | kbc::kConfigTranslate});

  // The aux enable bit as A7/A8 leave it.
  command(kbc::kCmdDisableAux);
  EXPECT_EQ(kbc.state().config & kbc::kConfigAuxDisabled, kbc::kConfigAuxDisabled);
  command(kbc::kCmdEnableAux);
  EXPECT_EQ(kbc.state().config & kbc::kConfigAuxDisabled, 0);
}

TEST_F(KeyboardControllerTest, ControllerCommandsAnswerThroughTheOutputBuffer) {
  struct Case {
    std::uint8_t command;
    std::uint8_t answer;
  };
  const Case kCases[] = {{kbc::kCmdReadConfig, kbc::kConfigPowerOn},
                         {kbc::kCmdSelfTest, kbc::kSelfTestPassed},
                         {kbc::kCmdTestKeyboard, kbc::kInterfaceOk},
                         {kbc::kCmdTestAux, kbc::kInterfaceOk},
                         {kbc::kCmdReadOutputPort, kbc::kOutputPortPowerOn}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(int{c.command});
    command(c.command);
    EXPECT_EQ(status(), kIdle | kbc::kStatusOutputFull | kbc::kStatusLastCommand);
    EXPECT_EQ(drain(), Bytes{c.answer});
  }
  // The output port reads back as written.
  command(kbc::kCmdWriteOutputPort);
  put(0xCD);
  command(kbc::kCmdReadOutputPort);
  EXPECT_EQ(drain(), Bytes{0xCD});
  EXPECT_EQ(journal.count("kbc.reset"), 0u);
}

TEST_F(KeyboardControllerTest, TheKeyboardAnswersItsCommands) {
  struct Case {
    const char* name;
    Bytes sent;
    Bytes answer;
  };
  const Case kCases[] = {
      {"set LEDs", {kbc::kKbdSetLeds, 0x07}, {kbc::kKbdAck, kbc::kKbdAck}},
      {"typematic", {kbc::kKbdSetTypematic, 0x20}, {kbc::kKbdAck, kbc::kKbdAck}},
      {"echo", {kbc::kKbdEcho}, {kbc::kKbdEcho}},
      {"identify", {kbc::kKbdIdentify}, {kbc::kKbdAck, 0xAB, 0x83}},
      {"disable", {kbc::kKbdDisable}, {kbc::kKbdAck}},
      {"enable", {kbc::kKbdEnable}, {kbc::kKbdAck}},
      {"defaults", {kbc::kKbdSetDefaults}, {kbc::kKbdAck}},
      {"reset", {kbc::kKbdReset}, {kbc::kKbdAck, kbc::kKbdSelfTestPassed}},
      {"unknown", {0x12}, {kbc::kKbdResend}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (std::uint8_t b : c.sent) put(b);
    EXPECT_EQ(drain(), c.answer);
    if (c.sent.front() == kbc::kKbdSetLeds) {
      EXPECT_EQ(kbc.state().keyboard.leds, 0x07);
    }
    if (c.sent.front() == kbc::kKbdSetTypematic) {
      EXPECT_EQ(kbc.state().keyboard.typematic, 0x20);
    }
  }
  EXPECT_EQ(kbc.state().keyboard, KeyboardController::KeyboardState{}) << "reset brought the defaults back";
  EXPECT_EQ(journal.count("kbc.keyboard"), 1u);

  // A keyboard that does not scan sends nothing for a key.
  put(kbc::kKbdDisable);
  drain();
  kbc.type(0x1E);
  EXPECT_EQ(kbc.output_buffer(), std::nullopt);
  EXPECT_EQ(journal.count("kbc.type"), 1u);
  put(kbc::kKbdEnable);
  drain();
  kbc.type(0x1E);
  EXPECT_EQ(drain(), Bytes{0x1E});
}

TEST_F(KeyboardControllerTest, DisabledKeyboardHoldsItsBytesButNotTheControllers) {
  command(kbc::kCmdDisableKeyboard);
  kbc.type(0x1E);
  kbc.type(0x9E);
  EXPECT_EQ(status(), kIdle | kbc::kStatusLastCommand);
  EXPECT_EQ(kbc.pending(), (Bytes{0x1E, 0x9E}));
  // The controller's own bytes pass the held ones, also those held behind
  // them (the answer to 0x20 leaves from between 0x9E and 0x30).
  command(kbc::kCmdWriteKeyboardBuffer);
  put(0x2A);
  command(kbc::kCmdReadConfig);
  kbc.type(0x30);
  EXPECT_EQ(drain(), (Bytes{0x2A, kbc::kConfigPowerOn | kbc::kConfigKeyboardDisabled}));
  EXPECT_EQ(kbc.pending(), (Bytes{0x1E, 0x9E, 0x30}));

  command(kbc::kCmdEnableKeyboard);
  EXPECT_EQ(drain(), (Bytes{0x1E, 0x9E, 0x30}));

  // Sending to the keyboard lets it through as well: what it held comes
  // first, then its answer.
  command(kbc::kCmdWriteConfig);
  put(kbc::kConfigPowerOn | kbc::kConfigKeyboardDisabled);
  kbc.type(0x10);
  EXPECT_EQ(kbc.output_buffer(), std::nullopt);
  put(kbc::kKbdEcho);
  EXPECT_EQ(drain(), (Bytes{0x10, kbc::kKbdEcho}));
  EXPECT_EQ(kbc.state().config, kbc::kConfigPowerOn);
}

TEST_F(KeyboardControllerTest, AFullQueueDropsNewBytesAndKeepsTheOld) {
  kbc.type(0x00);  // into the output buffer
  for (std::size_t i = 1; i <= kbc::kQueueCapacity; ++i) {
    EXPECT_EQ(status() & kbc::kStatusInputFull, 0) << "room for byte " << i;
    kbc.type(static_cast<std::uint8_t>(i));
  }
  EXPECT_EQ(kbc.pending().size(), kbc::kQueueCapacity);
  EXPECT_NE(status() & kbc::kStatusInputFull, 0) << "no room: busy";
  kbc.type(0xAA);
  command(kbc::kCmdWriteKeyboardBuffer);
  put(0xBB);
  command(kbc::kCmdSelfTest);
  EXPECT_EQ(kbc.pending().size(), kbc::kQueueCapacity);
  EXPECT_EQ(journal.count("kbc.overrun"), 1u) << "noted once until there is room again";

  const Bytes out = drain();
  ASSERT_EQ(out.size(), kbc::kQueueCapacity + 1);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != static_cast<std::uint8_t>(i)) ADD_FAILURE() << "byte " << i << " is " << int{out[i]};
  }
  EXPECT_EQ(status(), kIdle | kbc::kStatusLastCommand);

  // Full again: a fresh overrun is noted again.
  for (std::size_t i = 0; i <= kbc::kQueueCapacity + 1; ++i) kbc.type(0x55);
  EXPECT_EQ(journal.count("kbc.overrun"), 2u);
}

TEST_F(KeyboardControllerTest, OddCommandsAreHandledAsTheControllerWould) {
  // A command with no data byte yet is replaced by the next command.
  command(kbc::kCmdWriteKeyboardBuffer);
  command(kbc::kCmdReadConfig);
  EXPECT_EQ(drain(), Bytes{kbc::kConfigPowerOn});
  put(kbc::kKbdEcho);  // goes to the keyboard, not into the buffer as a D2 byte
  EXPECT_EQ(drain(), Bytes{kbc::kKbdEcho});

  // No aux device: its byte is swallowed.
  command(kbc::kCmdWriteAux);
  put(kbc::kKbdReset);
  EXPECT_EQ(kbc.output_buffer(), std::nullopt);
  EXPECT_EQ(journal.count("kbc.aux"), 1u);

  // Unknown commands change nothing but A2.
  const KeyboardController::State before = kbc.state();
  command(0xC5);
  command(0x05);
  KeyboardController::State after = kbc.state();
  EXPECT_TRUE(after.last_write_command);
  after.last_write_command = before.last_write_command;
  EXPECT_EQ(after, before);
  EXPECT_EQ(journal.count("kbc.command"), 3u);  // two unknown, one replaced

  // Pulsing output port line 0, or writing it low, resets the system;
  // 0xFF pulses no line.
  command(kbc::kCmdPulseReset);
  command(0xFF);
  command(kbc::kCmdWriteOutputPort);
  put(kbc::kOutputPortPowerOn & ~kbc::kOutputPortNotReset);
  EXPECT_EQ(journal.count("kbc.reset"), 2u);
  EXPECT_EQ(journal.entries_of("kbc.reset").front().result(), "system reset requested");
}

TEST_F(KeyboardControllerTest, ResetReturnsToPowerOn) {
  command(kbc::kCmdDisableKeyboard);
  kbc.type(0x1E);
  command(kbc::kCmdWriteAuxBuffer);
  put(0x01);
  put(kbc::kKbdSetLeds);
  command(kbc::kCmdWriteConfig);
  ASSERT_NE(kbc.state(), KeyboardController::State{});

  bus.reset_devices();
  EXPECT_EQ(kbc.state(), KeyboardController::State{});
  EXPECT_EQ(status(), kIdle);
  // The pending 0x60 is gone: this byte goes to the keyboard.
  put(kbc::kKbdEcho);
  EXPECT_EQ(drain(), Bytes{kbc::kKbdEcho});
}

}  // namespace
}  // namespace korlix::machine
