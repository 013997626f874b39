// The C interface's failure paths: what a failed driver request, a failed
// open and bad arguments look like from C, with faults injected into the
// emulated PC.

#include <gtest/gtest.h>

#include <korlix.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <korlix/win32/types.h>

#include "fixture.h"
#include "forwarding_backend.h"
#include "owned_korlix.h"

namespace korlix::testing {
namespace {

class CInterface : public ::testing::Test {
 protected:
  CInterface() : k_(korlix_create()) {}
  korlix_t* k() { return k_.get(); }
  void open() { ASSERT_EQ(korlix_open_driver(k()), 1) << korlix_error_text(korlix_last_error()); }

  TestMachine machine_;
  OwnedKorlix k_;
};

// Each operation that sends a driver request, with its output (if any)
// primed so that a write to it shows.
struct RequestCase {
  const char* name;
  std::function<std::int32_t(korlix_t*, std::array<std::uint8_t, 96>&)> call;
  bool has_output;
};

const RequestCase kRequestCases[] = {
    {"get_port_b", [](korlix_t* k, auto& out) { return korlix_get_port_b(k, 0x71, out.data()); }, true},
    {"get_port_w",
     [](korlix_t* k, auto& out) {
       std::uint16_t v = 0xABAB;
       const std::int32_t ok = korlix_get_port_w(k, 0x300, &v);
       if (v != 0xABAB) out[0] = 0;
       return ok;
     },
     true},
    {"get_port_l",
     [](korlix_t* k, auto& out) {
       std::uint32_t v = 0xABABABAB;
       const std::int32_t ok = korlix_get_port_l(k, 0x300, &v);
       if (v != 0xABABABAB) out[0] = 0;
       return ok;
     },
     true},
    {"set_port_b", [](korlix_t* k, auto&) { return korlix_set_port_b(k, 0x300, 1); }, false},
    {"read_port_fifo", [](korlix_t* k, auto& out) { return korlix_read_port_fifo(k, 0x300, 4, out.data()); }, true},
    {"read_port_wfifo", [](korlix_t* k, auto& out) { return korlix_read_port_wfifo(k, 0x300, 4, out.data()); },
     true},
    {"write_port_wfifo", [](korlix_t* k, auto& out) { return korlix_write_port_wfifo(k, 0x300, 2, out.data()); },
     false},
    {"port_control",
     [](korlix_t* k, auto&) {
       korlix_port_command list[1] = {{KORLIX_PC_READ, 0, 0x300}};
       return korlix_port_control(k, list, 1);
     },
     false},
    {"get_pin", [](korlix_t* k, auto& out) { return korlix_get_pin(k, 11, out.data()); }, true},
    {"get_lpt_busy", [](korlix_t* k, auto& out) { return korlix_get_lpt_busy(k, out.data()); }, true},
    {"get_hdd_info",
     [](korlix_t* k, auto& out) {
       korlix_hdd_info info;
       std::memset(&info, 0xAB, sizeof info);
       info.size = sizeof info;
       const std::int32_t ok = korlix_get_hdd_info(k, 0, 1, &info);
       if (info.cylinders != 0xABAB) out[0] = 0;
       return ok;
     },
     true},
};

TEST_F(CInterface, AFailedDriverRequestFailsTheCallWithItsErrorAndGivesNoValue) {
  open();
  for (const RequestCase& c : kRequestCases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, 96> out{};
    out.fill(0xAB);
    const unsigned before = machine_.faults().injected();
    machine_.faults().fail_next("DeviceIoControl", win32::ERROR_BAD_UNIT);
    EXPECT_EQ(c.call(k(), out), 0);
    EXPECT_EQ(machine_.faults().injected(), before + 1);
    EXPECT_EQ(korlix_last_error(), win32::ERROR_BAD_UNIT);
    if (c.has_output) {
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xAB; }))
          << "a failed read wrote its output";
    }
    // The next call, without a fault, succeeds and says so.
    EXPECT_EQ(c.call(k(), out), 1);
    EXPECT_EQ(korlix_last_error(), win32::ERROR_SUCCESS);
  }
}

// The driver refuses a run past the last port by itself: the caller's
// buffer keeps what it held, as after any failed read.
TEST_F(CInterface, ARunReadTheDriverRefusesLeavesTheBufferAsItWas) {
  open();
  std::array<std::uint8_t, 8> buffer{};
  buffer.fill(0x5A);
  EXPECT_EQ(korlix_read_port_wfifo(k(), 0xFFFF, 4, buffer.data()), 0);
  EXPECT_NE(korlix_last_error(), win32::ERROR_SUCCESS);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0x5A; }));
}

// Operations made of several driver requests: whichever of them fails, the
// call fails with its error, even when the requests after it succeed.
struct SequenceCase {
  const char* name;
  std::int32_t (*call)(korlix_t*);
  unsigned requests;
};

const SequenceCase kSequenceCases[] = {
    {"lpt_strobe", korlix_lpt_strobe, 2},
    {"lpt_init", korlix_lpt_init, 2},
    {"lpt_slct_in", korlix_lpt_slct_in, 2},
};

TEST_F(CInterface, AnOperationFailsWhicheverOfItsRequestsFailed) {
  open();
  for (const SequenceCase& c : kSequenceCases) {
    for (unsigned n = 1; n <= c.requests; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", request " + std::to_string(n));
      const unsigned before = machine_.faults().injected();
      machine_.faults().fail_nth("DeviceIoControl", n, win32::ERROR_BAD_UNIT);
      EXPECT_EQ(c.call(k()), 0);
      EXPECT_EQ(machine_.faults().injected(), before + 1);
      EXPECT_EQ(korlix_last_error(), win32::ERROR_BAD_UNIT);
    }
    EXPECT_EQ(c.call(k()), 1);
    EXPECT_EQ(korlix_last_error(), win32::ERROR_SUCCESS);
  }
}

TEST(CInterfaceOpen, AFailedOpenGivesTheErrorThatStoppedIt) {
  // Without administrator rights the service manager refuses the install.
  emulated::MachineConfig config = emulated::default_machine();
  config.windows.administrator = false;
  TestMachine machine(config);
  OwnedKorlix k(korlix_create());
  EXPECT_EQ(korlix_open_driver(k.get()), 0);
  EXPECT_EQ(korlix_last_error(), win32::ERROR_ACCESS_DENIED);
  std::uint8_t active = 9;
  EXPECT_EQ(korlix_get_active_hw(k.get(), &active), 1);
  EXPECT_EQ(active, 0);
}

// A start Windows refuses fails the open with Windows' error, and its text
// says why and what to do next.
TEST(CInterfaceOpen, AStartWindowsRefusesIsNamedWithWhatToDo) {
  struct Case {
    win32::DWORD error;
    const char* says;
  } const cases[] = {
      {win32::ERROR_INVALID_IMAGE_HASH, "not signed, or code integrity or memory integrity refused it"},
      {win32::ERROR_DRIVER_BLOCKED, "vulnerable-driver blocklist"},
      {win32::ERROR_BAD_EXE_FORMAT, "x64 on 64-bit Windows"},
      {win32::ERROR_FILE_NOT_FOUND, "put KORLIXHW.SYS in the Windows directory's System32\\drivers"},
      {win32::ERROR_ACCESS_DENIED, "AllowedGroup under the KORLIXHW service's Parameters key"},
      {win32::ERROR_INVALID_DATA, "Parameters\\AllowedGroup or Ports"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(win32::error_name(c.error));
    TestMachine machine(emulated::default_machine());
    machine.faults().fail_always("StartServiceA", c.error);
    OwnedKorlix k(korlix_create());
    EXPECT_EQ(korlix_open_driver(k.get()), 0);
    EXPECT_GE(machine.faults().injected(), 1u);
    EXPECT_EQ(korlix_last_error(), c.error);
    const std::string text = korlix_error_text(c.error);
    EXPECT_TRUE(text.starts_with(win32::error_name(c.error))) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
}

TEST_F(CInterface, ASecondOpenOfTheHeldDeviceSaysAnotherHoldsIt) {
  // The device opens for one handle at a time. The second object's open goes
  // on through the service manager and closes its handles after the device
  // refused again; that clean-up must not wash out why.
  open();
  OwnedKorlix second(korlix_create());
  EXPECT_EQ(korlix_open_driver(second.get()), 0);
  EXPECT_EQ(korlix_last_error(), win32::ERROR_SHARING_VIOLATION) << korlix_error_text(korlix_last_error());
}

TEST_F(CInterface, AnOpenThatFailsLateIsStillAFailure) {
  // The open's own clean-up succeeds after the device refused: whatever
  // error survives it, the call fails.
  machine_.faults().fail_always("CreateFileA", win32::ERROR_ACCESS_DENIED);
  EXPECT_EQ(korlix_open_driver(k()), 0);
  EXPECT_GE(machine_.faults().injected(), 1u);
  EXPECT_NE(korlix_last_error(), win32::ERROR_SUCCESS);
  machine_.faults().clear();
  open();
}

TEST_F(CInterface, AnLptNumberWithoutAPortIsRefusedAndTheNumberStays) {
  open();
  for (const int number : {0, 3, 4, 255}) {
    EXPECT_EQ(korlix_set_lpt_number(k(), static_cast<std::uint8_t>(number)), 0) << number;
    EXPECT_EQ(korlix_last_error(), win32::ERROR_INVALID_PARAMETER);
  }
  std::uint8_t number = 0;
  EXPECT_EQ(korlix_get_lpt_number(k(), &number), 1);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(korlix_set_lpt_number(k(), 2), 1);
  EXPECT_EQ(korlix_get_lpt_number(k(), &number), 1);
  EXPECT_EQ(number, 2);
}

TEST_F(CInterface, TheLastErrorBelongsToTheThreadThatFailed) {
  std::uint8_t byte = 0;
  EXPECT_EQ(korlix_get_port_b(k(), 0x71, &byte), 0);
  ASSERT_EQ(korlix_last_error(), win32::ERROR_NOT_READY);
  std::uint32_t seen_elsewhere = 1;
  std::thread([&] { seen_elsewhere = korlix_last_error(); }).join();
  EXPECT_EQ(seen_elsewhere, win32::ERROR_SUCCESS);
  EXPECT_EQ(korlix_last_error(), win32::ERROR_NOT_READY);
}

TEST_F(CInterface, TheEmulatedPcsViewsAreTheDefaultMachinesOnly) {
  // This test runs on a machine of its own, not the process's default one.
  EXPECT_EQ(korlix_emulated_record_waveform(k(), 1, "never.vcd"), 0);
  EXPECT_EQ(korlix_last_error(), win32::ERROR_NOT_SUPPORTED);
  EXPECT_EQ(korlix_emulated_stop_waveform(k()), 1);  // nothing to stop
  char buffer[8];
  std::uint32_t length = 77;
  EXPECT_EQ(korlix_emulated_printer_output(buffer, sizeof buffer, &length), 0);
  EXPECT_EQ(korlix_last_error(), win32::ERROR_NOT_SUPPORTED);
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(korlix_emulated_printer_output(buffer, sizeof buffer, nullptr), 0);
  EXPECT_EQ(korlix_last_error(), win32::ERROR_INVALID_PARAMETER);
}

TEST(CInterfaceErrorText, EachCodeIsNamedAndAnUnknownOneStillGetsAText) {
  struct Case {
    std::uint32_t code;
    const char* starts;
  };
  const Case cases[] = {
      {KORLIX_ERROR_SUCCESS, "ERROR_SUCCESS"},
      {KORLIX_ERROR_NOT_READY, "ERROR_NOT_READY"},
      {KORLIX_ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER"},
      {KORLIX_ERROR_BAD_UNIT, "ERROR_BAD_UNIT"},
      {KORLIX_ERROR_INVALID_IMAGE_HASH, "ERROR_INVALID_IMAGE_HASH"},
      {KORLIX_ERROR_PRIVILEGE_NOT_HELD, "ERROR_PRIVILEGE_NOT_HELD"},
      {win32::ERROR_SERVICE_EXISTS, "ERROR_SERVICE_EXISTS"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(korlix_error_text(c.code)).rfind(c.starts, 0), 0u) << c.code;
  }
  EXPECT_STRNE(korlix_error_text(0xDEADBEEF), "");
}

TEST(CInterfaceNoObject, ANullObjectIsRefusedEverywhere) {
  std::uint8_t byte = 0;
  const std::function<std::int32_t()> calls[] = {
      [] { return korlix_open_driver(nullptr); },
      [] { return korlix_close_driver(nullptr); },
      [&] { return korlix_get_hard_access(nullptr, &byte); },
      [] { return korlix_set_hard_access(nullptr, 1); },
      [&] { return korlix_get_port_b(nullptr, 0x300, &byte); },
      [] { return korlix_lpt_strobe(nullptr); },
  };
  for (const auto& call : calls) {
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(korlix_last_error(), win32::ERROR_INVALID_PARAMETER);
  }
}

// The direct path (HardAccess off) on a platform that can perform none of
// the process's port instructions: each call fails with
// ERROR_PRIVILEGE_NOT_HELD and gives no value, where the instruction's fault
// would otherwise end the process.
class DecliningBackend final : public ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  bool perform_trapped(platform::TrappedPortInstruction&) override { return false; }
};

TEST_F(CInterface, ADirectInstructionNothingCanPerformFailsTheCallInsteadOfTheProcess) {
  open();
  ASSERT_EQ(korlix_set_hard_access(k(), 0), 1);
  const RequestCase direct[] = {
      {"get_port_b", [](korlix_t* k, auto& out) { return korlix_get_port_b(k, 0x379, out.data()); }, true},
      {"get_port_l", [](korlix_t* k, auto& out) { return korlix_get_port_l(k, 0x300, reinterpret_cast<std::uint32_t*>(out.data())); }, true},
      {"set_port_w", [](korlix_t* k, auto&) { return korlix_set_port_w(k, 0x300, 0x1234); }, false},
      {"read_port_wfifo", [](korlix_t* k, auto& out) { return korlix_read_port_wfifo(k, 0x300, 8, out.data()); }, true},
      {"write_port_fifo", [](korlix_t* k, auto& out) { return korlix_write_port_fifo(k, 0x300, 8, out.data()); }, false},
      {"get_pin", [](korlix_t* k, auto& out) { return korlix_get_pin(k, 11, out.data()); }, true},
  };
  {
    DecliningBackend declining(machine_.platform());
    const platform::ScopedBackend scope(declining);
    for (const RequestCase& c : direct) {
      SCOPED_TRACE(c.name);
      alignas(4) std::array<std::uint8_t, 96> out{};
      out.fill(0xAB);
      EXPECT_EQ(c.call(k(), out), 0);
      EXPECT_EQ(korlix_last_error(), win32::ERROR_PRIVILEGE_NOT_HELD);
      EXPECT_NE(std::string(korlix_error_detail()).find("may not touch the ports"), std::string::npos)
          << korlix_error_detail();
      if (c.has_output) {
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xAB; }))
            << "a failed read wrote its output";
      }
    }
  }
  // With the emulated PC performing them again, the same calls succeed.
  for (const RequestCase& c : direct) {
    SCOPED_TRACE(c.name);
    alignas(4) std::array<std::uint8_t, 96> out{};
    EXPECT_EQ(c.call(k(), out), 1) << korlix_error_detail();
  }
}

}  // namespace
}  // namespace korlix::testing
