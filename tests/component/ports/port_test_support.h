// A machine with the link open, and the two paths a port access can take.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <Port_32.h>
#include <korlix/inspect.h>

#include <korlix/korlixhw/protocol.h>

#include "fixture.h"

namespace korlix::testing {

using Port_32::Byte;
using Port_32::LongWord;
using Port_32::TKorlix;
using Port_32::Word;
using Inspect = Port_32::TKorlixInspector;

enum class Path { driver, direct };

inline std::string path_name(const ::testing::TestParamInfo<Path>& info) {
  return info.param == Path::driver ? "driver" : "direct";
}

inline constexpr Word kFifoData = 0x300;

class OpenLink {
 public:
  explicit OpenLink(const emulated::MachineConfig& config = emulated::default_machine())
      : machine(config), korlix(new TKorlix(nullptr)) {
    EXPECT_TRUE(korlix->OpenDriver());
  }
  void use(Path path) { korlix->SetHardAccess(path == Path::driver); }
  machine::FifoCard& fifo() { return *machine->fifo_card(); }
  // DeviceIoControl calls since `sequence`, as the journal shows them.
  std::vector<machine::JournalEntry> requests_since(std::uint64_t sequence) {
    std::vector<machine::JournalEntry> found;
    for (auto& e : machine.journal().since(sequence)) {
      if (e.call() == "DeviceIoControl") found.push_back(e);
    }
    return found;
  }

  TestMachine machine;
  std::unique_ptr<TKorlix> korlix;
};

}  // namespace korlix::testing
