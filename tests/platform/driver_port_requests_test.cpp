// Port instructions carried out by the KORLIXHW driver's requests, as the
// Windows backend does for a process the system grants no port access: here
// against the driver's core on the emulated PC, its FIFO card at 0x300.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/korlixhw/protocol.h>
#include <korlix/platform/driver_port_requests.h>

namespace korlix::platform::port {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)
using Kind = TrappedPortInstruction::Kind;

constexpr std::uint16_t kFifo = 0x300;
constexpr std::uint16_t kScratch = 0x307;

class DriverPortRequestsTest : public ::testing::Test {
 protected:
  DriverPortRequestsTest() {
    emulated::MachineConfig config = emulated::default_machine();
    config.windows.driver = emulated::DriverSetup::running;
    pc_ = std::make_unique<emulated::EmulatedPlatform>(config);
    device_ = pc_->CreateFileA(korlixhw::kDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~DriverPortRequestsTest() override { pc_->CloseHandle(device_); }

  void SetUp() override { ASSERT_NE(device_, invalid_handle_value()) << pc_->GetLastError(); }

  // Performs `t` and says how many requests it took.
  std::size_t requests_for(TrappedPortInstruction& t, bool expect_done = true) {
    const std::size_t before = pc_->journal().count("DeviceIoControl");
    EXPECT_EQ(ports_->perform(*pc_, device_, t), expect_done);
    return pc_->journal().count("DeviceIoControl") - before;
  }
  std::uint32_t in(std::uint16_t port, unsigned width) {
    TrappedPortInstruction t{Kind::in, width, port, 0, nullptr, 1, false};
    EXPECT_EQ(requests_for(t), 1u);
    return t.value;
  }
  void out(std::uint16_t port, unsigned width, std::uint32_t value) {
    TrappedPortInstruction t{Kind::out, width, port, value, nullptr, 1, false};
    EXPECT_EQ(requests_for(t), 1u);
  }
  // The FIFO card's bytes, taken one at a time.
  std::vector<std::uint8_t> drain(std::size_t n) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(in(kFifo, 1)));
    return bytes;
  }

  std::unique_ptr<emulated::EmulatedPlatform> pc_;
  HANDLE device_ = invalid_handle_value();
  std::unique_ptr<DriverPortRequests> ports_ = std::make_unique<DriverPortRequests>();
};

TEST_F(DriverPortRequestsTest, InAndOutAreOneRequestOfTheirWidth) {
  out(kScratch, 1, 0x1A5);  // only the low byte goes out
  EXPECT_EQ(in(kScratch, 1), 0xA5u);
  out(kFifo, 2, 0xBEEF);
  out(kFifo, 4, 0x12345678);
  EXPECT_EQ(in(kFifo, 2), 0xBEEFu);
  EXPECT_EQ(in(kFifo, 4), 0x12345678u);
  EXPECT_EQ(pc_->journal().count(machine::Source::cpu), 0u) << "the driver, not the process, touched the ports";
}

struct StringRequestCase {
  const char* name;
  unsigned width;
  bool descending;
  std::size_t requests;  // for the run of 5 elements
};

// The processor walks a string instruction's buffer upwards, or downwards
// with the direction flag; the port sees the elements in that order, and an
// input stores them in that order.
TEST_F(DriverPortRequestsTest, StringFormsMoveTheRunInTheProcessorsOrder) {
  const StringRequestCase cases[] = {
      {"bytes", 1, false, 1},        {"bytes downwards", 1, true, 1}, {"words", 2, false, 1},
      {"words downwards", 2, true, 1}, {"doublewords, one request each", 4, false, 5},
      {"doublewords downwards", 4, true, 5},
  };
  constexpr std::size_t kCount = 5;
  for (const StringRequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t bytes = kCount * c.width;
    std::vector<std::uint8_t> source(bytes);
    std::iota(source.begin(), source.end(), std::uint8_t{1});
    // The first element: the lowest one upwards, the highest one downwards.
    const std::size_t first = c.descending ? bytes - c.width : 0;
    TrappedPortInstruction outs{Kind::outs, c.width, kFifo, 0, source.data() + first, kCount, c.descending};
    EXPECT_EQ(requests_for(outs), c.requests);

    std::vector<std::uint8_t> expected;
    for (std::size_t i = 0; i < kCount; ++i) {
      const std::size_t at = c.descending ? first - i * c.width : first + i * c.width;
      expected.insert(expected.end(), source.begin() + static_cast<std::ptrdiff_t>(at),
                      source.begin() + static_cast<std::ptrdiff_t>(at + c.width));
    }
    EXPECT_EQ(drain(bytes), expected) << "the port saw the elements out of order";

    // Back in through the card: each element lands where it came from.
    for (std::uint8_t byte : expected) out(kFifo, 1, byte);
    std::vector<std::uint8_t> target(bytes, 0);
    TrappedPortInstruction ins{Kind::ins, c.width, kFifo, 0, target.data() + first, kCount, c.descending};
    EXPECT_EQ(requests_for(ins), c.requests);
    EXPECT_EQ(target, source);
  }
}

struct LongRun {
  const char* name;
  unsigned width;
  std::size_t count;
  std::size_t requests;  // each way
};

// A FIFO request carries at most 65535 elements; a run of words that long
// fills the transfer buffer to its last byte.
TEST_F(DriverPortRequestsTest, ARunLongerThanOneRequestCarriesGoesInSeveral) {
  constexpr std::size_t kMax = DriverPortRequests::kMaxFifoElements;
  const LongRun cases[] = {
      {"bytes, exactly one request's worth", 1, kMax, 1},
      {"bytes, one more", 1, kMax + 1, 2},
      {"bytes, a second request in part", 1, kMax + 4465, 2},
      {"words, exactly one request's worth", 2, kMax, 1},
      {"words, one more", 2, kMax + 1, 2},
  };
  for (const LongRun& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> source(c.count * c.width);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    TrappedPortInstruction outs{Kind::outs, c.width, kFifo, 0, source.data(), c.count, false};
    EXPECT_EQ(requests_for(outs), c.requests);
    EXPECT_EQ(outs.done, c.count);
    std::vector<std::uint8_t> target(source.size(), 0);
    TrappedPortInstruction ins{Kind::ins, c.width, kFifo, 0, target.data(), c.count, false};
    EXPECT_EQ(requests_for(ins), c.requests);
    EXPECT_EQ(target, source);
  }
}

TEST_F(DriverPortRequestsTest, ARunOfNoElementsSendsNothing) {
  std::uint8_t byte = 0x11;
  for (Kind kind : {Kind::ins, Kind::outs}) {
    for (unsigned width : {1u, 4u}) {
      TrappedPortInstruction t{kind, width, kFifo, 0, &byte, 0, false};
      EXPECT_EQ(requests_for(t), 0u);
    }
  }
  EXPECT_EQ(byte, 0x11);
}

struct FailureCase {
  const char* name;
  TrappedPortInstruction::Kind kind;
  unsigned width;
  std::size_t count;
  unsigned failing;  // which request fails
  std::size_t done;  // elements carried out before it
};

TEST_F(DriverPortRequestsTest, AFailedRequestFailsTheInstruction) {
  const FailureCase cases[] = {
      {"in", Kind::in, 1, 1, 1, 0},
      {"out", Kind::out, 2, 1, 1, 0},
      {"rep insw", Kind::ins, 2, 3, 1, 0},
      {"rep outsb", Kind::outs, 1, 3, 1, 0},
      {"the second doubleword of rep insd", Kind::ins, 4, 3, 2, 1},
      {"the second request of a long rep outsb", Kind::outs, 1, DriverPortRequests::kMaxFifoElements + 1, 2,
       DriverPortRequests::kMaxFifoElements},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    pc_->faults().clear();
    const unsigned injected = pc_->faults().injected();
    pc_->faults().fail_nth("DeviceIoControl", c.failing, ERROR_GEN_FAILURE);
    std::vector<std::uint8_t> buffer(c.count * c.width, 0x11);
    TrappedPortInstruction t{c.kind, c.width, kFifo, 0x5A5A, buffer.data(), c.count, false};
    EXPECT_EQ(requests_for(t, false), c.failing);
    EXPECT_EQ(pc_->faults().injected(), injected + 1) << "the fault was not injected";
    EXPECT_EQ(pc_->GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_EQ(t.done, c.done) << "the progress before the failure";
    if (c.kind == Kind::in) {
      EXPECT_EQ(t.value, 0x5A5Au) << "a failed read made up a value";
    }
    if (c.kind == Kind::ins && c.failing == 1) {
      EXPECT_EQ(buffer, std::vector<std::uint8_t>(buffer.size(), 0x11)) << "a failed read made up elements";
    }
    pc_->faults().clear();
    out(kFifo + 4, 1, 0);  // empty the card for the next case
  }
}

}  // namespace
}  // namespace korlix::platform::port
