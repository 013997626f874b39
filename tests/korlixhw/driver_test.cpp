// The KORLIXHW driver's core, on the emulated PC: every request validated
// before it is served, mappings kept per handle.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/korlixhw/driver.h>
#include <korlix/korlixhw/protocol.h>

namespace korlix::korlixhw {
namespace {

using machine::DriverSetup;

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)
using Block = std::array<std::uint32_t, 12>;

class DriverRequests : public ::testing::Test {
 protected:
  DriverRequests() {
    config_.windows.driver = DriverSetup::running;
    pc_ = std::make_unique<emulated::EmulatedPlatform>(config_);
    handle_ = open();
  }
  ~DriverRequests() override {
    if (handle_ != invalid_handle_value()) pc_->CloseHandle(handle_);
  }
  HANDLE open() {
    return pc_->CreateFileA("\\\\.\\KORLIXHW", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  BOOL send(HANDLE h, std::uint32_t function, Block& block, DWORD in = 48, DWORD out = 48) {
    DWORD returned = 0xDEAD;
    const BOOL ok = pc_->DeviceIoControl(h, control_code(Flavour::nt, function), block.data(), in,
                                         block.data(), out, &returned, nullptr);
    returned_ = returned;
    return ok;
  }
  Block map_block(std::uint32_t physical, std::uint32_t length) {
    Block b{};
    b[2] = physical;
    b[5] = length;
    return b;
  }

  emulated::MachineConfig config_ = emulated::default_machine();
  std::unique_ptr<emulated::EmulatedPlatform> pc_;
  HANDLE handle_;
  DWORD returned_ = 0;
};

TEST_F(DriverRequests, ControlCodesRoundTripAndForeignCodesAreRejected) {
  for (std::uint32_t fn : {10u, 11u, 26u, 27u, 30u}) {
    EXPECT_EQ(decode_control_code(Flavour::nt, control_code(Flavour::nt, fn)), fn);
    EXPECT_EQ(decode_control_code(Flavour::win9x, fn), fn);
  }
  EXPECT_EQ(control_code(Flavour::nt, 26), 0x80002068u);
  EXPECT_FALSE(decode_control_code(Flavour::nt, 0x80002069u));  // METHOD_IN_DIRECT
  EXPECT_FALSE(decode_control_code(Flavour::nt, 0x00222000u));  // another device type
  EXPECT_FALSE(decode_control_code(Flavour::nt, 0x8000C068u));  // FILE_READ_ACCESS
  EXPECT_FALSE(decode_control_code(Flavour::win9x, 0));         // DIOC_OPEN
  Block b{};
  EXPECT_FALSE(send(handle_, 3, b));
  EXPECT_EQ(pc_->GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(send(handle_, 31, b));
  EXPECT_EQ(pc_->GetLastError(), ERROR_INVALID_FUNCTION);
}

TEST_F(DriverRequests, BlockRequestsOfTheWrongSizeFailWithoutTouchingTheOutput) {
  struct Case {
    std::uint32_t function;
    DWORD in;
    DWORD out;
  };
  const Case cases[] = {{26, 47, 48}, {26, 48, 40}, {27, 0, 48}, {11, 48, 4}, {12, 4, 48}, {15, 44, 44}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    Block b = map_block(0x408, 6);
    b[7] = 0x378;
    const Block before = b;
    EXPECT_FALSE(send(handle_, c.function, b, c.in, c.out));
    EXPECT_EQ(pc_->GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(b, before);
    EXPECT_EQ(returned_, 0u);
  }
}

TEST_F(DriverRequests, MapsOnlyTheBiosDataArea) {
  struct Case {
    std::uint32_t physical;
    std::uint32_t length;
    bool ok;
  };
  const Case cases[] = {{0x408, 6, true},     {0x400, 0x100, true}, {0x4FF, 1, true},   {0x408, 0, false},
                        {0x3FF, 2, false},    {0x4FF, 2, false},    {0x0, 0x1000, false}, {0xF0000, 16, false},
                        {0xFFFFFFFF, 2, false}, {0x408, 0xFFFFFFFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.physical);
    Block b = map_block(c.physical, c.length);
    EXPECT_EQ(send(handle_, 26, b) != 0, c.ok);
    if (c.ok) {
      EXPECT_NE(b[6], 0u);
      EXPECT_EQ(returned_, 48u);
    } else {
      EXPECT_EQ(pc_->GetLastError(), ERROR_ACCESS_DENIED);
    }
  }
}

TEST_F(DriverRequests, UnmapReleasesOnlyThisHandlesExactMapping) {
  Block mapped = map_block(0x408, 6);
  ASSERT_TRUE(send(handle_, 26, mapped));
  HANDLE other = open();
  ASSERT_NE(other, invalid_handle_value());

  Block unmap{};
  unmap[5] = 6;
  unmap[6] = mapped[6];
  EXPECT_FALSE(send(other, 27, unmap));  // not this handle's
  unmap[5] = 5;
  EXPECT_FALSE(send(handle_, 27, unmap));  // not the mapped length
  unmap[5] = 6;
  unmap[6] = 0;
  EXPECT_FALSE(send(handle_, 27, unmap));  // nil
  EXPECT_EQ(pc_->windows().driver()->mapping_count(), 1u);
  unmap[6] = mapped[6];
  EXPECT_TRUE(send(handle_, 27, unmap));
  EXPECT_EQ(pc_->windows().driver()->mapping_count(), 0u);
  EXPECT_FALSE(send(handle_, 27, unmap));  // already released
  pc_->CloseHandle(other);
}

TEST_F(DriverRequests, ClosingAHandleReleasesItsMappings) {
  HANDLE other = open();
  for (int i = 0; i < 3; ++i) {
    Block b = map_block(0x408, 6);
    ASSERT_TRUE(send(other, 26, b));
  }
  EXPECT_EQ(pc_->windows().driver()->mapping_count(), 3u);
  pc_->CloseHandle(other);
  EXPECT_EQ(pc_->windows().driver()->mapping_count(), 0u);
}

TEST_F(DriverRequests, MappingsPerHandleAreBounded) {
  for (std::size_t i = 0; i < kMaxMappingsPerHandle; ++i) {
    Block b = map_block(0x408, 6);
    ASSERT_TRUE(send(handle_, 26, b));
  }
  Block b = map_block(0x408, 6);
  EXPECT_FALSE(send(handle_, 26, b));
  EXPECT_EQ(pc_->GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST_F(DriverRequests, PortRequestsValidateTheirWords) {
  Block b{};
  b[7] = 0x10000;  // beyond the I/O space
  EXPECT_FALSE(send(handle_, 11, b));
  b[7] = 0x300;
  b[8] = 0x1FF;  // wider than a byte: the sender did not zero-extend
  EXPECT_FALSE(send(handle_, 12, b));
  b[8] = 0xFFFF;
  EXPECT_TRUE(send(handle_, 14, b));
  b[8] = 0x12345678;
  EXPECT_TRUE(send(handle_, 15, b));
  EXPECT_EQ(b[8], 0xFFFFFFFFu);  // nothing at 0x300: all ones
  b[8] = 0;
  EXPECT_TRUE(send(handle_, 11, b));
  EXPECT_EQ(b[8], 0xFFu);
}

TEST_F(DriverRequests, RequestsNeedADeviceHandleAndNoOverlapped) {
  Block b = map_block(0x408, 6);
  DWORD returned = 0;
  EXPECT_FALSE(pc_->DeviceIoControl(invalid_handle_value(), 0x80002068u, b.data(), 48, b.data(), 48, &returned,
                                    nullptr));
  EXPECT_EQ(pc_->GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(pc_->DeviceIoControl(handle_, 0x80002068u, nullptr, 48, b.data(), 48, &returned, nullptr));
  EXPECT_EQ(pc_->GetLastError(), ERROR_NOACCESS);
  EXPECT_FALSE(pc_->DeviceIoControl(handle_, 0x80002068u, b.data(), 48, b.data(), 48, nullptr, nullptr));
  EXPECT_FALSE(pc_->DeviceIoControl(handle_, 0x80002068u, b.data(), 0x7FFFFFFF, b.data(), 48, &returned, nullptr));
  EXPECT_EQ(pc_->GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

// The driver works on the system's copy of the buffers. What it leaves
// unwritten comes back as zeros, never as what an earlier request left there:
// a driver that answers without doing the work hands back the input and
// zeros.
TEST_F(DriverRequests, OutputTheDriverDidNotWriteIsZerosNotAnEarlierRequests) {
  std::array<std::uint8_t, kIdentifySize> out{};
  std::uint32_t request = 0;  // the primary master
  DWORD returned = 0;
  const auto identify = [&] {
    return pc_->DeviceIoControl(handle_, control_code(Flavour::nt, function::kIdentify), &request,
                                kIdentifyRequestSize, out.data(), kIdentifySize, &returned,
                                nullptr);
  };
  ASSERT_TRUE(identify());
  ASSERT_NE(std::count(out.begin(), out.end(), std::uint8_t{0}), static_cast<std::ptrdiff_t>(out.size()));

  pc_->faults().fail_next("driver.identify", ERROR_SUCCESS);
  request = 0x04030201;
  out.fill(0xEE);
  ASSERT_TRUE(identify());
  EXPECT_EQ(pc_->faults().injected(), 1u);
  EXPECT_EQ(returned, kIdentifySize);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(out[3], 0x04);
  EXPECT_EQ(std::count(out.begin() + 4, out.end(), std::uint8_t{0}), static_cast<std::ptrdiff_t>(out.size() - 4));
}

// Requests go to the handle they name, even right after another handle's:
// a closed handle is refused, whichever handle was used last.
TEST_F(DriverRequests, AClosedHandleIsRefusedEvenWhenItWasTheLastUsed) {
  HANDLE second = open();
  ASSERT_NE(second, invalid_handle_value());
  Block b{};
  b[7] = 0x300;
  EXPECT_TRUE(send(handle_, 11, b));
  EXPECT_TRUE(send(second, 11, b));
  ASSERT_TRUE(pc_->CloseHandle(second));
  EXPECT_FALSE(send(second, 11, b));
  EXPECT_EQ(pc_->GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(send(handle_, 11, b));
  ASSERT_TRUE(pc_->CloseHandle(handle_));
  EXPECT_FALSE(send(handle_, 11, b));
  EXPECT_EQ(pc_->GetLastError(), ERROR_INVALID_HANDLE);
  handle_ = invalid_handle_value();
}

// Every call the driver makes to the machine can fail, and the failure fails
// the request with the machine's error: no value made up for a read that did
// not happen, no write reported done that was not.
TEST_F(DriverRequests, AMachineCallThatFailsFailsItsRequestWithItsError) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* name;
    const char* call;  // the machine call that fails
    std::uint32_t function;
    Bytes input;
    DWORD out_size;
  } const cases[] = {
      {"a port read", "hardware.in", function::kReadPortB, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x79, 0x03, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 48},
      {"a port write", "hardware.out", function::kWritePortB, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x03, 0, 0, 0x55, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 48},
      {"a FIFO read", "hardware.in", function::kReadFifoB, Bytes{0x00, 0x03, 4, 0, 0, 0, 0, 0}, 8},
      {"a FIFO write", "hardware.out", function::kWriteFifoW, Bytes{0x00, 0x03, 2, 0, 1, 2, 3, 4}, 8},
      {"a command list's read", "hardware.in", function::kPortControl, Bytes{command::kRead, 0, 0x79, 0x03, command::kWrite, 0x11, 0x78, 0x03}, 8},
      {"a command list's write after a read", "hardware.out", function::kPortControl, Bytes{command::kRead, 0, 0x79, 0x03, command::kWrite, 0x11, 0x78, 0x03}, 8},
      {"a command list's delay", "hardware.stall", function::kPortControl, Bytes{command::kDelay, 0, 10, 0}, 4},
      {"a disk's identification", "hardware.in", function::kIdentify, Bytes{0, 0, 0, 0}, kIdentifySize},
      {"a scan code", "hardware.out", function::kPutScanCode, Bytes{0x1E, 0, 0, 0}, 0},
      {"a mapping", "hardware.map", function::kMap, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint8_t data_before = static_cast<std::uint8_t>(pc_->pc().bus().read(0x378, machine::Width::byte));
    const unsigned injected_before = pc_->faults().injected();
    const std::uint64_t since = pc_->journal().last_sequence();
    pc_->faults().fail_next(c.call, ERROR_IO_DEVICE);
    Bytes buffer = c.input;
    buffer.resize(std::max<std::size_t>(buffer.size(), c.out_size), 0);
    Bytes out = buffer;
    DWORD returned = 0xDEAD;
    const BOOL ok = pc_->DeviceIoControl(handle_, control_code(Flavour::nt, c.function), buffer.data(),
                                         static_cast<DWORD>(c.input.size()), out.data(), c.out_size, &returned, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(pc_->GetLastError(), ERROR_IO_DEVICE);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(out, buffer) << "nothing of a failed request comes back";
    EXPECT_EQ(pc_->faults().injected(), injected_before + 1);
    // The machine's failure and the request it failed, both in the journal.
    bool machine_failed = false;
    bool request_failed = false;
    for (const auto& e : pc_->journal().since(since)) {
      machine_failed = machine_failed || (e.call() == c.call && e.injected && e.error == ERROR_IO_DEVICE);
      request_failed = request_failed || (e.source == machine::Source::driver && e.call() == function_name(c.function) &&
                                          e.failed && e.args().find("injected by the fault plan") != std::string::npos);
    }
    EXPECT_TRUE(machine_failed);
    EXPECT_TRUE(request_failed);
    EXPECT_EQ(static_cast<std::uint8_t>(pc_->pc().bus().read(0x378, machine::Width::byte)), data_before);
    EXPECT_EQ(pc_->windows().driver()->mapping_count(), 0u);
  }
}

// A list's plain reads and writes go to the machine a run at a time; the
// emulated PC makes a run's accesses on the bus in one loop while its fault
// plan is idle, and one in() or out() each while it has anything to ask.
// Both ways must come to the same: the same elements back, the same device
// state, the same machine time.
TEST(DriverCommandRuns, ARunOnTheBusDoesWhatOneCallPerAccessDoes) {
  using Bytes = std::vector<std::uint8_t>;
  // Scratch and FIFO card registers at 0x300-0x307, LPT1 at 0x378: runs of
  // reads and writes broken by a set-bits, a nop and a delay.
  const Bytes list{command::kWrite, 0x5A, 0x07, 0x03,  command::kRead, 0, 0x07, 0x03,
                   command::kWrite, 0x41, 0x00, 0x03,  command::kWrite, 0x42, 0x00, 0x03,
                   command::kSetBits, 0x80, 0x07, 0x03, command::kRead, 0, 0x04, 0x03,
                   command::kNop, 0, 0, 0,             command::kWrite, 0xC3, 0x78, 0x03,
                   command::kDelay, 0, 5, 0,           command::kRead, 0, 0x00, 0x03,
                   command::kRead, 0, 0x07, 0x03,      command::kRead, 0, 0x78, 0x03};
  struct Outcome {
    Bytes elements;
    std::vector<std::uint8_t> fifo;
    std::uint8_t lpt_data;
    std::uint64_t time_us;
    bool operator==(const Outcome&) const = default;
  };
  const auto run = [&](bool asking) {
    emulated::MachineConfig config = emulated::default_machine();
    config.windows.driver = DriverSetup::running;
    emulated::EmulatedPlatform pc(config);
    const HANDLE h = pc.CreateFileA("\\\\.\\KORLIXHW", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // Remembering the calls makes the plan ask about each, and fails none.
    if (asking) pc.faults().remember_calls(true);
    Bytes elements = list;
    DWORD returned = 0;
    const std::uint64_t start = pc.clock().now_us();
    EXPECT_TRUE(pc.DeviceIoControl(h, control_code(Flavour::nt, function::kPortControl), elements.data(),
                                   static_cast<DWORD>(elements.size()), elements.data(),
                                   static_cast<DWORD>(elements.size()), &returned, nullptr));
    if (asking) {
      EXPECT_EQ(pc.faults().hardware_calls_checked(), 12u) << "an in() or out() per access, and the pause";
    }
    Outcome outcome{elements, pc.fifo_card()->contents(),
                    static_cast<std::uint8_t>(pc.pc().bus().read(0x378, machine::Width::byte)),
                    pc.clock().now_us() - start};
    pc.CloseHandle(h);
    return outcome;
  };
  const Outcome on_the_bus = run(false);
  const Outcome call_by_call = run(true);
  EXPECT_EQ(on_the_bus, call_by_call);
  // And what they came to: every element done, the reads' values.
  for (std::size_t i = 0; i < list.size(); i += kCommandSize) {
    EXPECT_EQ(on_the_bus.elements[i], list[i] | command::kDone) << "element " << i / kCommandSize;
  }
  EXPECT_EQ(on_the_bus.elements[4 + 1], 0x5A);   // the scratch register as written
  EXPECT_EQ(on_the_bus.elements[16 + 1], 0xDA);  // its bits set
  EXPECT_EQ(on_the_bus.elements[36 + 1], 0x41);  // the FIFO's first byte
  EXPECT_EQ(on_the_bus.elements[40 + 1], 0xDA);
  EXPECT_EQ(on_the_bus.elements[44 + 1], 0xC3);  // LPT1's data latch
  EXPECT_EQ(on_the_bus.fifo, std::vector<std::uint8_t>{0x42});
}

// The journal names the pause that failed: a wait's poll pauses for its own
// short time, whatever port it polls.
TEST_F(DriverRequests, AFailedPauseIsJournaledWithItsLength) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 4> command;
    const char* said;
  } const cases[] = {
      {"a delay", {command::kDelay, 0, 25, 0}, "a pause of 25 microseconds failed"},
      // The FIFO card's scratch register at 0x307 reads back what was
      // written there (0): a wait for bit 7 polls, and pauses between.
      {"a wait's poll", {command::kWaitSet, 0x80, 0x07, 0x03}, "a pause of 1 microseconds failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc_->faults().fail_next("hardware.stall", ERROR_IO_DEVICE);
    std::array<std::uint8_t, 4> list = c.command;
    DWORD returned = 0;
    EXPECT_FALSE(pc_->DeviceIoControl(handle_, control_code(Flavour::nt, function::kPortControl), list.data(), 4,
                                      list.data(), 4, &returned, nullptr));
    const auto entries = pc_->journal().entries_of("port control");
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(entries.back().args().find(c.said), std::string::npos) << entries.back().args();
  }
}

// A start the machine refuses leaves no driver running, and says so.
TEST(DriverStart, AStartTheMachineRefusesLeavesNoDriver) {
  emulated::MachineConfig config = emulated::default_machine();
  config.windows.driver = DriverSetup::installed;
  emulated::EmulatedPlatform pc(config);
  pc.faults().fail_next("hardware.start", ERROR_PRIVILEGE_NOT_HELD);
  const SC_HANDLE manager = pc.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  const SC_HANDLE service = pc.OpenServiceA(manager, "KORLIXHW", SERVICE_ALL_ACCESS);
  EXPECT_FALSE(pc.StartServiceA(service, 0, nullptr));
  EXPECT_EQ(pc.GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_EQ(pc.faults().injected(), 1u);
  EXPECT_EQ(pc.windows().driver(), nullptr);
  EXPECT_EQ(pc.journal().count("driver refused to start"), 1u);
  EXPECT_TRUE(pc.StartServiceA(service, 0, nullptr));  // the machine is willing again
  EXPECT_NE(pc.windows().driver(), nullptr);
  pc.CloseServiceHandle(service);
  pc.CloseServiceHandle(manager);
}

}  // namespace
}  // namespace korlix::korlixhw
