/*
 * Contract checks run against each driver home that a HomeMaker builds. SetUp makes the home and
 * opens the device with sharing, and TearDown closes that handle before the home is destroyed.
 * Each request goes through the home's system DeviceIoControl with the NT control code for its
 * function. The buffer serves as both input and output, and the in and out sizes can be set apart
 * from the buffer's size. The single-port helpers fill the port and value words of a request block
 * and read the value word back.
 */
#include "driver_contract.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include <korlix/korlixhw/protocol.h>

namespace korlix::korlixhw::contract {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)
using Bytes = std::vector<std::uint8_t>;

// Names each instantiation after its home.
std::string home_name(const ::testing::TestParamInfo<HomeMaker>& info) { return info.param.name; }
// Lets gtest print a parameter as its home's name.
void PrintTo(const HomeMaker& maker, std::ostream* out) { *out << maker.name; }

void DriverContract::SetUp() {
  home_ = GetParam().make();
  handle_ = open();
  ASSERT_NE(handle_, invalid_handle_value()) << "the device does not open: " << system().GetLastError();
}

// The handle is closed through the home's system, so this must happen before home_ is reset. If
// SetUp left no home or no valid handle, nothing is closed.
void DriverContract::TearDown() {
  if (home_ != nullptr && handle_ != invalid_handle_value()) system().CloseHandle(handle_);
  home_.reset();
}

HANDLE DriverContract::open() {
  // Shared: the stand-in's Windows refuses a second unshared open of the
  // device, which some tests here make.
  return system().CreateFileA("\\\\.\\KORLIXHW", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// returned_ is preset to 0xDEAD so that a test can see whether the call wrote a byte count. The in
// and out sizes may differ from the span's length, which lets tests send sizes the driver must
// refuse.
BOOL DriverContract::send(HANDLE handle, std::uint32_t function, std::span<std::uint8_t> in_out, DWORD in, DWORD out) {
  returned_ = 0xDEAD;
  return system().DeviceIoControl(handle, control_code(Flavour::nt, function), in_out.data(), in, in_out.data(), out,
                                  &returned_, nullptr);
}

// The whole block is the buffer, sent on the test's own handle.
BOOL DriverContract::send(std::uint32_t function, Block& block, DWORD in, DWORD out) {
  return send(handle_, function, std::span{reinterpret_cast<std::uint8_t*>(block.data()), sizeof block}, in, out);
}

// A failed read marks the test as failed but still returns the value word, which is zero unless
// the driver wrote it.
std::uint32_t DriverContract::read_port(std::uint16_t port, std::uint32_t function) {
  Block b{};
  b[word::kPort] = port;
  EXPECT_TRUE(send(function, b)) << "reading port " << port << ": " << system().GetLastError();
  return b[word::kValue];
}

void DriverContract::write_port(std::uint16_t port, std::uint32_t function, std::uint32_t value) {
  Block b{};
  b[word::kPort] = port;
  b[word::kValue] = value;
  EXPECT_TRUE(send(function, b)) << "writing port " << port << ": " << system().GetLastError();
}

namespace {

// Each command-list element is four bytes, and the upper four bits of its first byte hold the
// status the driver writes back.
std::uint8_t element_flags(const Bytes& list, std::size_t element) { return list[element * 4] & 0xF0; }

}  // namespace

// Each code differs from a handled one in a single part: an unanswered function number, the
// transfer method, the device type or the access bits. The call must fail with
// ERROR_INVALID_FUNCTION and leave the buffer exactly as it was.
TEST_P(DriverContract, ControlCodesItDoesNotAnswerFailAsInvalidFunctions) {
  struct Case {
    const char* what;
    DWORD code;
  } const cases[] = {
      {"function 3", control_code(Flavour::nt, 3)},
      {"function 31", control_code(Flavour::nt, 31)},
      {"METHOD_IN_DIRECT", control_code(Flavour::nt, function::kMap) | 1u},
      {"another device type", 0x00222000u},
      {"FILE_READ_ACCESS", control_code(Flavour::nt, function::kMap) | 0x4000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Block b{};
    // The map request itself is valid, so only the control code can be at fault.
    b[word::kMapPhysical] = 0x408;
    b[word::kMapLength] = 6;
    const Block before = b;
    DWORD returned = 0xDEAD;
    EXPECT_FALSE(system().DeviceIoControl(handle_, c.code, b.data(), 48, b.data(), 48, &returned, nullptr));
    EXPECT_EQ(system().GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(b, before);
  }
}

// Each case gives one size other than the block's 48 bytes, such as 47 in, 40 out, 4 out or 0 in.
// The call fails with ERROR_INVALID_PARAMETER and writes nothing into the buffer.
TEST_P(DriverContract, BlockRequestsOfTheWrongSizeFailWithoutTouchingTheOutput) {
  struct Case {
    std::uint32_t function;
    DWORD in;
    DWORD out;
  } const cases[] = {{26, 47, 48}, {26, 48, 40}, {27, 0, 48}, {11, 48, 4}, {12, 4, 48}, {15, 44, 44}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    Block b{};
    b[word::kMapPhysical] = 0x408;
    b[word::kMapLength] = 6;
    b[word::kPort] = 0x307;
    const Block before = b;
    EXPECT_FALSE(send(c.function, b, c.in, c.out));
    EXPECT_EQ(system().GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(b, before);  // (the byte count of a failed call is the system's, and not examined)
  }
}

// The FIFO card gives back the bytes written to its data port in order, at
// any width: what goes in as a long, a word and a byte comes out as a byte,
// a word and a long.
TEST_P(DriverContract, PortsOfEveryWidthReachTheMachine) {
  write_port(0x304, function::kWritePortB, 0);  // empties the FIFO
  write_port(0x300, function::kWritePortL, 0x04030201u);
  write_port(0x300, function::kWritePortW, 0x0605);
  write_port(0x300, function::kWritePortB, 0x07);
  EXPECT_EQ(read_port(0x304, function::kReadPortW), 7u);  // bytes waiting
  // The long 0x04030201 enters the FIFO as 01 02 03 04, the word as 05 06 and the byte as 07.
  // Taking them out as a byte, a word and a long gives 0x01, 0x0302 and 0x07060504.
  EXPECT_EQ(read_port(0x300, function::kReadPortB), 0x01u);
  EXPECT_EQ(read_port(0x300, function::kReadPortW), 0x0302u);
  EXPECT_EQ(read_port(0x300, function::kReadPortL), 0x07060504u);
  // A successful port request hands back the full 48-byte block.
  EXPECT_EQ(returned_, 48u);
  // Port 0x307 reads back what was last written to it.
  write_port(0x307, function::kWritePortB, 0xA5);
  EXPECT_EQ(read_port(0x307, function::kReadPortB), 0xA5u);
}

// The three cases are a port above 0xFFFF, a byte value above 0xFF and a word value above 0xFFFF;
// each is refused with the block unchanged.
TEST_P(DriverContract, PortRequestsRefuseWordsOutOfRange) {
  struct Case {
    const char* what;
    std::uint32_t function;
    std::uint32_t port;
    std::uint32_t value;
  } const cases[] = {
      {"a port beyond the I/O space", function::kReadPortB, 0x10000, 0},
      {"a byte wider than 8 bits", function::kWritePortB, 0x307, 0x1FF},
      {"a word wider than 16 bits", function::kWritePortW, 0x300, 0x10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Block b{};
    b[word::kPort] = c.port;
    b[word::kValue] = c.value;
    const Block before = b;
    EXPECT_FALSE(send(c.function, b));
    EXPECT_EQ(system().GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(b, before);
  }
  // Port 0x307 still reads 0, so the 0x1FF write did not land, not even cut down to 0xFF.
  EXPECT_EQ(read_port(0x307, function::kReadPortB), 0u) << "the refused write reached the port";
}

// A transfer buffer holds the port in little-endian order (0x00, 0x03 is 0x300), then a two-byte
// count, then the items. Five bytes and then two words go into the FIFO, and reads with the same
// headers fill the data in place.
TEST_P(DriverContract, BlockTransfersMoveRunsThroughOnePort) {
  write_port(0x304, function::kWritePortB, 0);
  Bytes bytes{0x00, 0x03, 5, 0, 'h', 'e', 'l', 'l', 'o'};
  ASSERT_TRUE(send(handle_, function::kWriteFifoB, bytes, 9, 9)) << system().GetLastError();
  Bytes words{0x00, 0x03, 2, 0, 0x34, 0x12, 0x78, 0x56};
  ASSERT_TRUE(send(handle_, function::kWriteFifoW, words, 8, 8)) << system().GetLastError();

  Bytes read_bytes{0x00, 0x03, 5, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(send(handle_, function::kReadFifoB, read_bytes, 9, 9)) << system().GetLastError();
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(read_bytes.data()) + 4, 5), "hello");
  Bytes read_words{0x00, 0x03, 2, 0, 0, 0, 0, 0};
  ASSERT_TRUE(send(handle_, function::kReadFifoW, read_words, 8, 8)) << system().GetLastError();
  // The words come back in the order they were written, each one intact.
  EXPECT_EQ(read_words, (Bytes{0x00, 0x03, 2, 0, 0x34, 0x12, 0x78, 0x56}));
  EXPECT_EQ(returned_, 8u);

  // A count beyond the buffer is refused before a port is touched.
  Bytes too_many{0x00, 0x03, 9, 0, 1, 2, 3, 4};
  const Bytes before = too_many;
  EXPECT_FALSE(send(handle_, function::kWriteFifoB, too_many, 8, 8));
  EXPECT_EQ(system().GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(too_many, before);
  EXPECT_EQ(read_port(0x304, function::kReadPortW), 0u);
}

// Each element is a command with its status bits, then a value byte, then the port's low and high
// bytes (0x07, 0x03 is 0x307). The driver writes the result of each step back into that element's
// value byte and marks its status. At the unknown command it stops, marking that element invalid
// and every later one skipped.
TEST_P(DriverContract, CommandListsRunInPlaceAndStopAtAnUnknownCommand) {
  Bytes list{
      command::kWrite,     0x30, 0x07, 0x03,  // scratch := 0x30
      command::kSetBits,   0x0C, 0x07, 0x03,  // scratch := 0x3C
      command::kClearBits, 0x10, 0x07, 0x03,  // scratch := 0x2C
      command::kRead,      0x00, 0x07, 0x03,  // value := 0x2C
      command::kWaitSet,   0x20, 0x07, 0x03,  // bit 5 is set already
      command::kDelay,     0x00, 10,   0,     // 10 microseconds
      0x0F,                0x00, 0x07, 0x03,  // no such command
      command::kWrite,     0x99, 0x07, 0x03,  // skipped
  };
  ASSERT_TRUE(send(handle_, function::kPortControl, list, static_cast<DWORD>(list.size()),
                   static_cast<DWORD>(list.size())))
      << system().GetLastError();
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(element_flags(list, i), command::kDone) << "element " << i;
  // The value bytes follow the scratch register: 0x30 with bits 0x0C set gives 0x3C, clearing 0x10
  // gives 0x2C, and the read and the wait then report 0x2C.
  EXPECT_EQ(list[1 * 4 + 1], 0x3C);
  EXPECT_EQ(list[2 * 4 + 1], 0x2C);
  EXPECT_EQ(list[3 * 4 + 1], 0x2C);
  EXPECT_EQ(list[4 * 4 + 1], 0x2C);
  EXPECT_EQ(element_flags(list, 6), command::kInvalid);
  EXPECT_EQ(element_flags(list, 7), command::kSkipped);
  // The skipped write of 0x99 never reached the port.
  EXPECT_EQ(read_port(0x307, function::kReadPortB), 0x2Cu);
}

TEST_P(DriverContract, IdentifyReadsTheDiskOnTheLegacyChannel) {
  Bytes buffer(kIdentifySize, 0);  // request value 0: the primary master
  ASSERT_TRUE(send(handle_, function::kIdentify, buffer, kIdentifyRequestSize, kIdentifySize))
      << system().GetLastError();
  EXPECT_EQ(returned_, kIdentifySize);
  // Words 27 to 46: the model, two characters to a word, the first high.
  std::string model;
  // Each ATA string word carries its first character in the high byte, which sits at offset 2w+1
  // in the little-endian buffer.
  for (std::size_t w = 27; w <= 46; ++w) {
    model += static_cast<char>(buffer[2 * w + 1]);
    model += static_cast<char>(buffer[2 * w]);
  }
  EXPECT_EQ(model.substr(0, 24), "KORLIX EMULATED ATA DISK");

  Bytes absent(kIdentifySize, 0);
  absent[0] = 1;  // the primary slave: no drive there
  // With no drive on that position, the request fails.
  EXPECT_FALSE(send(handle_, function::kIdentify, absent, kIdentifyRequestSize, kIdentifySize));
}

TEST_P(DriverContract, AScanCodeArrivesAtTheKeyboardController) {
  // The scan code is the low byte of a 32-bit value; a value such as 0x011E, which needs more than
  // a byte, is refused below.
  Bytes code{0x1E, 0, 0, 0};
  ASSERT_TRUE(send(handle_, function::kPutScanCode, code, 4, 0)) << system().GetLastError();
  EXPECT_EQ(read_port(0x64, function::kReadPortB) & 0x01u, 0x01u);  // output buffer full
  EXPECT_EQ(read_port(0x60, function::kReadPortB), 0x1Eu);

  Bytes too_wide{0x1E, 0x01, 0, 0};
  EXPECT_FALSE(send(handle_, function::kPutScanCode, too_wide, 4, 0));
  EXPECT_EQ(system().GetLastError(), ERROR_INVALID_PARAMETER);
}

// Where the home can give the process a view, it shows the BIOS LPT table;
// where it cannot, the request fails and hands nothing back.
// Either way only the BIOS data area may be asked for.
TEST_P(DriverContract, TheMapGivesTheBiosTableOrFailsCleanly) {
  // Six bytes at physical 0x408 are the BIOS table's three 16-bit LPT base entries.
  Block b{};
  b[word::kMapPhysical] = 0x408;
  b[word::kMapLength] = 6;
  const Block before = b;
  const BOOL mapped = send(function::kMap, b);
  // A refusal code of 0 means the home can map memory into the test process.
  if (home_->map_refused_with() == 0) {
    ASSERT_TRUE(mapped) << system().GetLastError();
    ASSERT_NE(b[word::kMapAddress], 0u);
    std::uint16_t table[3];
    // The returned address is a pointer in this process, so the table is read through it directly.
    std::memcpy(table, reinterpret_cast<const void*>(std::uintptr_t{b[word::kMapAddress]}), sizeof table);  // NOLINT
    EXPECT_EQ(table[0], 0x378);
    EXPECT_EQ(table[1], 0x278);
    EXPECT_EQ(table[2], 0);
    Block unmap{};
    unmap[word::kMapLength] = 6;
    unmap[word::kMapAddress] = b[word::kMapAddress];
    EXPECT_TRUE(send(function::kUnmap, unmap));
  } else {
    EXPECT_FALSE(mapped);
    EXPECT_EQ(system().GetLastError(), home_->map_refused_with());
    EXPECT_EQ(b, before);
  }
  // A request outside the BIOS data area is refused with ERROR_ACCESS_DENIED on every home.
  Block outside{};
  outside[word::kMapPhysical] = 0xF0000;
  outside[word::kMapLength] = 16;
  EXPECT_FALSE(send(function::kMap, outside));
  EXPECT_EQ(system().GetLastError(), ERROR_ACCESS_DENIED);
}

// The ports found come back as records, each with the LPT number the
// table gives it; the machine here has LPT1 and LPT2 in its BIOS's table.
TEST_P(DriverContract, TheListNamesEachPortFoundWithItsLptNumber) {
  // Filling with 0xEE marks every byte the driver does not write.
  Bytes records(kPortRecordSize * kMaxPortRecords, 0xEE);
  ASSERT_TRUE(send(handle_, function::kListParallelPorts, records, 0, kPortRecordSize * kMaxPortRecords))
      << system().GetLastError();
  EXPECT_EQ(returned_, 2 * kPortRecordSize);
  struct Expected {
    std::uint16_t base;
    std::uint8_t lpt;
  } const expected[] = {{0x378, 1}, {0x278, 2}};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::uint8_t* record = &records[i * kPortRecordSize];
    // Bytes 0 and 1 hold the base in little-endian order, byte 4 where the port was found, byte 5
    // its LPT number and byte 12 kNoParport.
    EXPECT_EQ(record[0] | record[1] << 8, expected[i].base) << i;
    EXPECT_EQ(record[4], found_in::kFirmwareTable) << i;
    EXPECT_EQ(record[5], expected[i].lpt) << i;
    EXPECT_EQ(record[12], kNoParport) << i;
  }
  // The six unused records are untouched, which makes kMaxPortRecords 8.
  EXPECT_EQ(std::count(records.begin() + 2 * kPortRecordSize, records.end(), 0xEE), 6 * static_cast<int>(kPortRecordSize))
      << "only the records written come back";
  // Room for a single record when two were found: the call is refused and the buffer is left as it
  // was.
  Bytes short_buffer(kPortRecordSize, 0xEE);
  EXPECT_FALSE(send(handle_, function::kListParallelPorts, short_buffer, 0, kPortRecordSize));
  EXPECT_EQ(system().GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(short_buffer, Bytes(kPortRecordSize, 0xEE));
}

// The share flags in open() let a second handle coexist with handle_. Once it is closed, requests
// on it fail with ERROR_INVALID_HANDLE, while handle_ keeps working.
TEST_P(DriverContract, EachHandleIsItsOwnAndAClosedOneIsRefused) {
  HANDLE second = open();
  ASSERT_NE(second, invalid_handle_value());
  Block b{};
  b[word::kPort] = 0x307;
  Bytes block(48, 0);
  // The block asking for port 0x307 is copied into a byte buffer for the span overload.
  std::memcpy(block.data(), b.data(), 48);
  EXPECT_TRUE(send(second, function::kReadPortB, block, 48, 48));
  ASSERT_TRUE(system().CloseHandle(second));
  EXPECT_FALSE(send(second, function::kReadPortB, block, 48, 48));
  EXPECT_EQ(system().GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(send(handle_, function::kReadPortB, block, 48, 48));
}

}  // namespace korlix::korlixhw::contract
