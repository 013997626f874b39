// Three parallel-port registers that remember every access: the status
// register reads what the test sets, data and control read back as written.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <Port_32.h>
#include <korlix/inspect.h>

#include "fixture.h"

namespace korlix::testing {

using Port_32::Byte;
using Port_32::TKorlix;
using Port_32::Word;
using Inspect = Port_32::TKorlixInspector;

class LptStub final : public machine::PortDevice {
 public:
  struct Access {
    bool write;
    std::uint16_t offset;
    std::uint8_t value;
    bool operator==(const Access&) const = default;
  };

  std::string_view name() const noexcept override { return "lpt stub"; }
  std::uint32_t read(std::uint16_t offset, machine::Width) override {
    const std::uint8_t value = offset == 1 ? status : regs[offset];
    accesses.push_back({false, offset, value});
    return value;
  }
  void write(std::uint16_t offset, machine::Width, std::uint32_t value) override {
    regs[offset] = static_cast<std::uint8_t>(value);
    accesses.push_back({true, offset, static_cast<std::uint8_t>(value)});
  }
  void reset() override {}

  std::vector<std::uint8_t> writes_to(std::uint16_t offset) const {
    std::vector<std::uint8_t> out;
    for (const Access& a : accesses) {
      if (a.write && a.offset == offset) out.push_back(a.value);
    }
    return out;
  }

  std::uint8_t status = 0;
  std::uint8_t regs[3] = {};
  std::vector<Access> accesses;
};

enum class Path { driver, direct };

// An open link on a machine whose LPT1 (0x378) and LPT2 (0x278) are stubs.
class StubbedLpt {
 public:
  explicit StubbedLpt(machine::LptTable table = {0x378, 0x278, 0}) : machine(config(table)) {
    for (std::size_t i = 0; i < 2; ++i) {
      // (A port whose registers would run past 65535 has no stub.)
      if (table[i] != 0 && table[i] <= 0xFFFD) machine->pc().bus().attach({table[i], 3, machine::Width::byte}, stubs[i]);
    }
    korlix = std::make_unique<TKorlix>(nullptr);
    EXPECT_TRUE(korlix->OpenDriver());
  }
  ~StubbedLpt() {
    korlix.reset();
    for (auto& stub : stubs) machine->pc().bus().detach(stub);
  }
  static emulated::MachineConfig config(machine::LptTable table) {
    emulated::MachineConfig c = emulated::default_machine();
    c.lpt_table = table;
    c.devices.parallel_ports = false;
    return c;
  }
  void use(Path path) { korlix->SetHardAccess(path == Path::driver); }
  LptStub& lpt1() { return stubs[0]; }

  TestMachine machine;
  LptStub stubs[2];
  std::unique_ptr<TKorlix> korlix;
};

// The pin tables are process-wide data the tests may change: each test that
// does gets them back as they were.
class PinTablesGuard {
 public:
  PinTablesGuard() : ports_(Port_32::PinsPort), negative_(Port_32::Negative), masks_(Port_32::MaskPins) {}
  ~PinTablesGuard() {
    Port_32::PinsPort = ports_;
    Port_32::Negative = negative_;
    Port_32::MaskPins = masks_;
  }

 private:
  Port_32::TPinTable ports_, negative_, masks_;
};

}  // namespace korlix::testing
