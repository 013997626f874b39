// PutScanCode (edition A): one request per code, and the codes arriving at
// the keyboard controller in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <Port_32.h>

#include "fixture.h"
#include "forwarding_backend.h"

namespace korlix::testing {
namespace {

// Records the scan code requests on their way to the machine.
class ScanCodeRecorder final : public ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  // On the NT family the code is 0x80002000 plus the function number times four: 29 × 4 = 0x74,
  // giving 0x80002074.
  static constexpr DWORD kPutScanCode = 0x80002074u;  // function 29 on the NT family

  BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size, LPDWORD returned,
                       LPOVERLAPPED overlapped) override {
    // Only this code is recorded, but every request still goes on to the machine below, so the
    // keyboard controller sees each code as it would without the recorder.
    if (code == kPutScanCode) {
      // no_output notes whether the caller passed a null output buffer; the four input bytes are
      // filled in on the next line.
      Request r{{}, in_size, out_size, out == nullptr};
      std::memcpy(r.bytes, in, 4);
      requests.push_back(r);
    }
    return ForwardingBackend::DeviceIoControl(h, code, in, in_size, out, out_size, returned, overlapped);
  }

  struct Request {
    std::uint8_t bytes[4];
    DWORD in_size;
    DWORD out_size;
    bool no_output;
  };
  std::vector<Request> requests;
};

class ScanCodes : public ::testing::Test {
 protected:
  // Members are built in declaration order. The machine comes first, then the recorder around its
  // platform, and then use_ installs the recorder. korlix_ is declared last, so its construction
  // and the OpenDriver here already go through the recorder. It is also destroyed first, while the
  // recorder is still installed.
  ScanCodes() : recorder_(machine_.platform()), use_(recorder_) { EXPECT_TRUE(korlix_.OpenDriver()); }
  TestMachine machine_;
  ScanCodeRecorder recorder_;
  platform::ScopedBackend use_;
  Port_32::TKorlix korlix_{nullptr};
};

TEST_F(ScanCodes, EachCodeIsOneRequestOfFourBytesWithNoOutput) {
  // Covers both ends of the byte range and one ordinary code.
  for (const Port_32::Byte code : {Port_32::Byte{0}, Port_32::Byte{0x1E}, Port_32::Byte{255}}) {
    korlix_.PutScanCode(code);
    const auto& r = recorder_.requests.back();
    EXPECT_EQ(r.bytes[0], code);
    EXPECT_EQ(r.bytes[1] | r.bytes[2] | r.bytes[3], 0);
    EXPECT_EQ(r.in_size, 4u);
    EXPECT_EQ(r.out_size, 0u);
    EXPECT_TRUE(r.no_output);
  }
  // Exactly three requests were recorded, so OpenDriver in the constructor sent none of this code.
  EXPECT_EQ(recorder_.requests.size(), 3u);
}

TEST_F(ScanCodes, CodesArriveInOrderAndNoneIsLostWhileTheBufferIsFull) {
  const std::vector<std::uint8_t> codes = {0x1E, 0x9E, 0x30, 0xB0, 0x1C};
  for (const auto code : codes) korlix_.PutScanCode(code);  // the first fills the output buffer
  std::vector<std::uint8_t> read;
  // Bit 0 of status port 0x64 means a byte waits at 0x60. The bound of ten reads stops the loop if
  // the bit never clears.
  for (int i = 0; i < 10 && (korlix_.GetPortB(0x64) & 0x01) != 0; ++i) read.push_back(korlix_.GetPortB(0x60));
  EXPECT_EQ(read, codes);
  EXPECT_EQ(korlix_.GetPortB(0x64) & 0x01, 0);
}

TEST_F(ScanCodes, ACodeTheControllerHasNoRoomForIsRefusedNotDropped) {
  // One code in the output buffer and the controller's queue full behind it.
  std::vector<std::uint8_t> sent;
  for (int i = 0; i < 300; ++i) {
    // The journal sequence taken before each call lets since() return just the entries this one
    // PutScanCode produced.
    const auto before = machine_->journal().last_sequence();
    const auto code = static_cast<std::uint8_t>(i);
    korlix_.PutScanCode(code);
    const auto requests = machine_->journal().since(before);
    const auto answer = std::find_if(requests.begin(), requests.end(),
                                     [](const auto& e) { return e.call() == "DeviceIoControl"; });
    ASSERT_NE(answer, requests.end());
    // The first request the controller has no room for fails with a timeout, and the loop stops
    // there, so sent holds only the accepted codes.
    if (answer->failed) {
      EXPECT_EQ(answer->error, win32::ERROR_SEM_TIMEOUT);
      break;
    }
    sent.push_back(code);
  }
  // The accepted codes are one in the output buffer plus a full queue behind it.
  EXPECT_EQ(sent.size(), machine::keyboard_controller::kQueueCapacity + 1);
  std::vector<std::uint8_t> read;
  while ((korlix_.GetPortB(0x64) & 0x01) != 0 && read.size() <= sent.size()) read.push_back(korlix_.GetPortB(0x60));
  EXPECT_EQ(read, sent) << "every code the driver took is there";
  // With room again, codes go in.
  korlix_.PutScanCode(0x1E);
  // Once drained, a new code goes straight into the output buffer.
  EXPECT_EQ(korlix_.GetPortB(0x60), 0x1E);
}

TEST_F(ScanCodes, ClosedLinkSendsNothing) {
  korlix_.CloseDriver();
  korlix_.PutScanCode(0x1E);
  EXPECT_TRUE(recorder_.requests.empty());
  // With the link closed, no request is made, and nothing reaches the controller either.
  EXPECT_FALSE(machine_->keyboard_controller()->output_buffer().has_value());
}

}  // namespace
}  // namespace korlix::testing
