// Runs through one port on both paths: sizes on the wire, counts in
// elements, the full range of counts and the closed link.

#include <numeric>
#include <vector>

#include "port_test_support.h"

namespace korlix::testing {
namespace {

// Each test runs on both paths against the FIFO reached through kFifoData.
class BlockTransfer : public ::testing::TestWithParam<Path> {
 protected:
  BlockTransfer() { link_.use(GetParam()); }
  TKorlix& k() { return *link_.korlix; }
  OpenLink link_;
};

// i * 7 alone repeats every 256 bytes, because 7 * 256 is a multiple of 256. The i / 256 term
// shifts each block: i = 0 gives 0, i = 256 gives 1. A dropped or repeated block therefore changes
// the contents.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return bytes;
}

TEST_P(BlockTransfer, BytesRoundTripThroughTheCard) {
  const auto data = pattern(300);
  k().WritePortFIFO(kFifoData, 300, data.data());
  EXPECT_EQ(link_.fifo().contents(), data);
  std::vector<std::uint8_t> back(300, 0);
  k().ReadPortFIFO(kFifoData, 300, back.data());
  EXPECT_EQ(back, data);
}

TEST_P(BlockTransfer, WordsRoundTripThroughTheCard) {
  std::vector<std::uint16_t> words(257);
  // Starting at 0xFF00, the 257th word wraps to 0x0000, so the high byte takes both extremes.
  std::iota(words.begin(), words.end(), std::uint16_t{0xFF00});
  k().WritePortWFIFO(kFifoData, 257, words.data());
  // 257 words are 514 bytes on the wire.
  EXPECT_EQ(link_.fifo().size(), 514u);
  EXPECT_EQ(link_.fifo().contents()[0], 0x00);  // little-endian on the wire
  EXPECT_EQ(link_.fifo().contents()[1], 0xFF);
  std::vector<std::uint16_t> back(257, 0);
  k().ReadPortWFIFO(kFifoData, 257, back.data());
  EXPECT_EQ(back, words);
}

TEST_P(BlockTransfer, LargestCountsMoveEveryElement) {
  const auto bytes = pattern(65535);
  k().WritePortFIFO(kFifoData, 65535, bytes.data());
  std::vector<std::uint8_t> bytes_back(65535, 0);
  k().ReadPortFIFO(kFifoData, 65535, bytes_back.data());
  EXPECT_EQ(bytes_back, bytes);

  std::vector<std::uint16_t> words(65535);
  // The odd multiplier makes every i below 65536 give a different word, so a lost or swapped word
  // changes the result.
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(i * 40503u);
  k().WritePortWFIFO(kFifoData, 65535, words.data());
  // 65535 words are 131070 bytes.
  EXPECT_EQ(link_.fifo().size(), 131070u);
  std::vector<std::uint16_t> words_back(65535, 0);
  k().ReadPortWFIFO(kFifoData, 65535, words_back.data());
  EXPECT_EQ(words_back, words);
}

TEST_P(BlockTransfer, CountZeroTransfersNothing) {
  std::uint8_t buffer[4] = {0xA1, 0xA2, 0xA3, 0xA4};
  const auto before = link_.machine.journal().last_sequence();
  k().ReadPortFIFO(kFifoData, 0, buffer);
  k().ReadPortWFIFO(kFifoData, 0, buffer);
  k().WritePortFIFO(kFifoData, 0, buffer);
  k().WritePortWFIFO(kFifoData, 0, buffer);
  EXPECT_EQ(buffer[0], 0xA1);
  EXPECT_EQ(buffer[3], 0xA4);
  EXPECT_EQ(link_.fifo().size(), 0u);
  EXPECT_EQ(link_.fifo().state().sticky, 0);  // not even an empty read
  const auto requests = link_.requests_since(before);
  // The driver path still sends each of the four calls, as a bare 4-byte header both ways. The
  // direct path issues nothing.
  if (GetParam() == Path::driver) {
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& r : requests) EXPECT_NE(r.args().find("in 4, out 4"), std::string::npos) << r.args();
  } else {
    EXPECT_TRUE(requests.empty());
  }
}

TEST_P(BlockTransfer, ClosedLinkLeavesBuffersAlone) {
  k().CloseDriver();
  std::vector<std::uint8_t> buffer(8, 0x5C);
  const auto before = link_.machine.journal().last_sequence();
  k().ReadPortFIFO(kFifoData, 8, buffer.data());
  k().ReadPortWFIFO(kFifoData, 4, buffer.data());
  k().WritePortFIFO(kFifoData, 8, buffer.data());
  k().WritePortWFIFO(kFifoData, 4, buffer.data());
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(8, 0x5C));
  // Not just no requests: the journal holds no entry of any source.
  EXPECT_TRUE(link_.machine.journal().since(before).empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, BlockTransfer, ::testing::Values(Path::driver, Path::direct), path_name);

TEST(BlockTransferDriver, SizesCountElementsNotBytes) {
  OpenLink link;
  TKorlix& k = *link.korlix;
  struct Case {
    const char* name;
    void (*run)(TKorlix&, void*);
    const char* request;
    const char* driver;
  };
  // The request size is a 4-byte header plus the data. Three words give 6 + 4 = 10, five bytes
  // give 9, and 65535 words give 131070 + 4 = 131074. The driver's decoded text still counts in
  // elements.
  const Case cases[] = {
      {"read words", [](TKorlix& t, void* b) { t.ReadPortWFIFO(kFifoData, 3, b); }, "[KORLIXHW 20: read fifo w], in 10, out 10",
       "3 words"},
      {"write bytes", [](TKorlix& t, void* b) { t.WritePortFIFO(kFifoData, 5, b); }, "[KORLIXHW 19: write fifo b], in 9, out 9",
       "5 bytes"},
      {"read bytes", [](TKorlix& t, void* b) { t.ReadPortFIFO(kFifoData, 5, b); }, "[KORLIXHW 18: read fifo b], in 9, out 9",
       "5 bytes"},
      {"write words", [](TKorlix& t, void* b) { t.WritePortWFIFO(kFifoData, 65535, b); },
       "[KORLIXHW 21: write fifo w], in 131074, out 131074", "65535 words"},
  };
  // Sized for the largest case, 65535 words.
  std::vector<std::uint8_t> buffer(131070, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = link.machine.journal().last_sequence();
    c.run(k, buffer.data());
    const auto requests = link.requests_since(before);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].args().find(c.request), std::string::npos) << requests[0].args();
    std::string decoded;
    // Keeps the last driver entry, which holds the driver's own reading of the request.
    for (const auto& e : link.machine.journal().since(before)) {
      if (e.source == machine::Source::driver) decoded = e.args();
    }
    EXPECT_NE(decoded.find(c.driver), std::string::npos) << decoded;
  }
}

TEST(BlockTransferDriver, ReadCopiesOnlyTheRequestedElements) {
  OpenLink link;
  TKorlix& k = *link.korlix;
  const std::uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8};
  k.WritePortFIFO(kFifoData, 8, data);
  std::uint8_t buffer[10];
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  // Three words are six bytes; bytes six to nine keep the 0xEE fill.
  k.ReadPortWFIFO(kFifoData, 3, buffer);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 10),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(BlockTransferDriver, FailedReadLeavesZerosNotOldHeap) {
  OpenLink link;
  TKorlix& k = *link.korlix;
  // Fails the request at each of three points in turn. Each time the 0xAA fill must come back as
  // zeros over the whole buffer.
  for (const char* call : {"DeviceIoControl", "driver.read fifo b", "driver.read fifo w"}) {
    SCOPED_TRACE(call);
    std::vector<std::uint8_t> buffer(4096, 0xAA);
    link.machine.faults().fail_next(call, win32::ERROR_GEN_FAILURE);
    if (std::string(call) == "driver.read fifo w") {
      // 2048 words cover the same 4096 bytes as the byte read.
      k.ReadPortWFIFO(kFifoData, 2048, buffer.data());
    } else {
      k.ReadPortFIFO(kFifoData, 4096, buffer.data());
    }
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(4096, 0));
  }
}

TEST(BlockTransferDriver, DriverRefusesAHeaderThatDisagreesWithTheBuffer) {
  OpenLink link;
  auto& pc = link.machine.platform();
  const win32::HANDLE h = Inspect::DriverHandle(*link.korlix);
  // 4-byte header saying 5 bytes, but only 4 bytes of data with it.
  std::uint8_t buffer[8] = {0x00, 0x03, 5, 0, 1, 2, 3, 4};
  win32::DWORD returned = 0;
  // The header plus 5 data bytes make 9, but only 8 are given.
  EXPECT_FALSE(pc.DeviceIoControl(h, 0x80002048u, buffer, 8, buffer, 8, &returned, nullptr));  // 18
  EXPECT_EQ(pc.GetLastError(), win32::ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(pc.DeviceIoControl(h, 0x8000204Cu, buffer, 8, buffer, 6, &returned, nullptr));  // 19, sizes differ
  EXPECT_EQ(pc.GetLastError(), win32::ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(pc.DeviceIoControl(h, 0x80002048u, buffer, 3, buffer, 3, &returned, nullptr));  // no whole header
  EXPECT_EQ(pc.GetLastError(), win32::ERROR_INVALID_PARAMETER);
  // None of the refused requests put anything into the FIFO.
  EXPECT_EQ(link.fifo().size(), 0u);
}

}  // namespace
}  // namespace korlix::testing
