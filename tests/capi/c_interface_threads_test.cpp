// The emulated PC's views from C while another thread drives the machine:
// the printer's paper and a pin waveform are read under the platform's lock,
// so a reader never copies a buffer that a print is growing.

#include <gtest/gtest.h>

#include <korlix.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <korlix/win32/types.h>

#include "owned_korlix.h"

namespace korlix::testing {
namespace {

constexpr std::uint16_t kData = 0x378;
constexpr std::uint16_t kStatus = 0x379;
constexpr std::uint16_t kControl = 0x37A;
constexpr std::uint8_t kNotBusy = 0x80;
constexpr std::uint8_t kStrobe = 0x01;

// Letters A to Z, each with the printer's handshake, as one command list.
std::vector<korlix_port_command> alphabet_print() {
  std::vector<korlix_port_command> list;
  for (std::uint8_t letter = 'A'; letter <= 'Z'; ++letter) {
    list.push_back({KORLIX_PC_WAIT_SET, kNotBusy, kStatus});
    list.push_back({KORLIX_PC_WRITE, letter, kData});
    list.push_back({KORLIX_PC_SET_BITS, kStrobe, kControl});
    list.push_back({KORLIX_PC_DELAY, 0, 1});
    list.push_back({KORLIX_PC_CLEAR_BITS, kStrobe, kControl});
  }
  // Until the printer is ready again, the last letter may not be on paper.
  list.push_back({KORLIX_PC_WAIT_SET, kNotBusy, kStatus});
  return list;
}

// The paper as it stands, however much it grows between two calls.
std::string paper() {
  std::string text(64, '\0');
  for (;;) {
    std::uint32_t length = 0;
    if (korlix_emulated_printer_output(text.data(), static_cast<std::uint32_t>(text.size()), &length) != 0) {
      text.resize(length);
      return text;
    }
    if (korlix_last_error() != win32::ERROR_INSUFFICIENT_BUFFER) {
      ADD_FAILURE() << korlix_error_text(korlix_last_error());
      return {};
    }
    text.resize(length * 2u + 64u);
  }
}

TEST(CInterfaceThreads, ThePaperAndAWaveformReadWhileAnotherThreadPrints) {
  // The process's default emulated PC: what these views show.
  OwnedKorlix printer(korlix_create());
  ASSERT_EQ(korlix_open_driver(printer.get()), 1) << korlix_error_text(korlix_last_error());
  // A second object, never opened (the driver takes one link at a time),
  // records LPT1 and brings its file up to date after each of its calls.
  OwnedKorlix recorder(korlix_create());
  const std::string vcd = ::testing::TempDir() + "threads_lpt1.vcd";
  ASSERT_EQ(korlix_emulated_record_waveform(recorder.get(), 1, vcd.c_str()), 1);

  constexpr int kRounds = 40;
  std::atomic<bool> printing{true};
  std::atomic<int> failures{0};
  std::thread driver([&] {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<korlix_port_command> list = alphabet_print();  // the driver writes each command's outcome back
      if (korlix_port_control(printer.get(), list.data(), static_cast<std::uint16_t>(list.size())) == 0) ++failures;
    }
    printing = false;
  });

  std::size_t seen = 0;
  while (printing) {
    const std::string now = paper();
    // The paper only grows, and holds whole rounds of the alphabet so far.
    EXPECT_GE(now.size(), seen);
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (now[i] != static_cast<char>('A' + i % 26)) {
        ADD_FAILURE() << "paper byte " << i << " is " << static_cast<int>(now[i]);
        break;
      }
    }
    seen = now.size();
    std::uint8_t active = 0;
    EXPECT_EQ(korlix_get_active_hw(recorder.get(), &active), 1);  // drains the recording
  }
  driver.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(paper().size(), std::size_t{26} * kRounds);

  // The recording may have lost changes while the printer ran ahead of the
  // reads; whole or not, the file says so and ends.
  if (korlix_emulated_stop_waveform(recorder.get()) == 0) {
    EXPECT_EQ(korlix_last_error(), win32::ERROR_WRITE_FAULT);
  }
  std::ifstream file(vcd);
  const std::string dump((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(dump.find("$enddefinitions"), std::string::npos);
  std::remove(vcd.c_str());
}

}  // namespace
}  // namespace korlix::testing
