// The stand-in KORLIXHW driver: every request validated before it is served,
// mappings kept per handle.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include <korlix/emulated/platform.h>
#include <korlix/korlixhw/driver.h>
#include <korlix/korlixhw/protocol.h>
#include <korlix/machine/windows/handle_table.h>

namespace korlix::machine {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)
using Block = std::array<std::uint32_t, 12>;

// Exercises the emulated KORLIXHW device driver through the platform's Win32 calls, then the
// handle table beneath it. The Driver fixture builds an EmulatedPlatform whose driver is already
// running and opens one device handle. Each request is a 48-byte block of twelve 32-bit words that
// serves as both the input and the output buffer, and the fixture keeps the byte count each call
// reported. Mapping requests carry the physical address in word 2 and the length in word 5, and
// get the mapped address back in word 6; port requests carry the port in word 7 and the value in
// word 8. The HandleTable tests drive the table directly, with layouts that start a handle
// sequence near the end of its range.
class Driver : public ::testing::Test {
 protected:
  // config_ is changed before it is passed to the platform's constructor, so the platform is built
  // with the driver running; the handle opened here is the one most tests send through.
  Driver() {
    config_.windows.driver = DriverSetup::running;
    pc_ = std::make_unique<emulated::EmulatedPlatform>(config_);
    handle_ = open();
  }
  // A test that closes handle_ itself sets it to invalid_handle_value() afterwards, so the handle
  // is not closed a second time here.
  ~Driver() override {
    if (handle_ != invalid_handle_value()) pc_->CloseHandle(handle_);
  }
  // Both share flags are passed so that a test can hold several device handles at once; an open
  // with share mode 0 would turn every later open away.
  HANDLE open() {
    return pc_->CreateFileA("\\\\.\\KORLIXHW", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // Sends function as an NT control code, with the same block as input and output buffer. in and
  // out default to the full 48 bytes and are lowered only to test the size checks. returned starts
  // at 0xDEAD, so a 0 in returned_ afterwards shows that the call wrote the count itself.
  BOOL send(HANDLE h, std::uint32_t function, Block& block, DWORD in = 48, DWORD out = 48) {
    DWORD returned = 0xDEAD;
    const BOOL ok = pc_->DeviceIoControl(h, korlixhw::control_code(Flavour::nt, function), block.data(), in,
                                         block.data(), out, &returned, nullptr);
    returned_ = returned;
    return ok;
  }
  // Only words 2 and 5 are set; every other word stays zero, including word 6, which the driver
  // fills.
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

// The NT code follows the CTL_CODE layout with device type 0x8000, buffered method and any access,
// and the function placed above 0x800. For 26: 0x800 + 26 = 0x81A, shifted left by two gives
// 0x2068, so the code is 0x80002068. Win9x codes are the function numbers themselves, so they
// decode unchanged.
TEST_F(Driver, ControlCodesRoundTripAndForeignCodesAreRejected) {
  for (std::uint32_t fn : {10u, 11u, 26u, 27u, 30u}) {
    EXPECT_EQ(korlixhw::decode_control_code(Flavour::nt, korlixhw::control_code(Flavour::nt, fn)), fn);
    EXPECT_EQ(korlixhw::decode_control_code(Flavour::win9x, fn), fn);
  }
  EXPECT_EQ(korlixhw::control_code(Flavour::nt, 26), 0x80002068u);
  EXPECT_FALSE(korlixhw::decode_control_code(Flavour::nt, 0x80002069u));  // METHOD_IN_DIRECT
  EXPECT_FALSE(korlixhw::decode_control_code(Flavour::nt, 0x00222000u));  // another device type
  EXPECT_FALSE(korlixhw::decode_control_code(Flavour::nt, 0x8000C068u));  // FILE_READ_ACCESS
  EXPECT_FALSE(korlixhw::decode_control_code(Flavour::win9x, 0));         // DIOC_OPEN
  Block b{};
  // A well-formed code is still refused when its function is not one the driver serves, as with 3
  // and 31.
  EXPECT_FALSE(send(handle_, 3, b));
  EXPECT_EQ(pc_->GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(send(handle_, 31, b));
  EXPECT_EQ(pc_->GetLastError(), ERROR_INVALID_FUNCTION);
}

TEST_F(Driver, BlockRequestsOfTheWrongSizeFailWithoutTouchingTheOutput) {
  struct Case {
    std::uint32_t function;
    DWORD in;
    DWORD out;
  };
  // Each case makes one size wrong: map with 47 bytes in or 40 out, unmap with no input, function
  // 11 with a 4-byte output, function 12 with a 4-byte input, and function 15 with 44 bytes each
  // way.
  const Case cases[] = {{26, 47, 48}, {26, 48, 40}, {27, 0, 48}, {11, 48, 4}, {12, 4, 48}, {15, 44, 44}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    // The block is filled with a valid mapping and a valid port, so only the size can cause the
    // refusal.
    Block b = map_block(0x408, 6);
    b[7] = 0x378;
    const Block before = b;
    EXPECT_FALSE(send(handle_, c.function, b, c.in, c.out));
    EXPECT_EQ(pc_->GetLastError(), ERROR_INVALID_PARAMETER);
    // The block must come back exactly as it went in, and the reported count must be 0 rather than
    // the 0xDEAD that send started with.
    EXPECT_EQ(b, before);
    EXPECT_EQ(returned_, 0u);
  }
}

TEST_F(Driver, MapsOnlyTheBiosDataArea) {
  struct Case {
    std::uint32_t physical;
    std::uint32_t length;
    bool ok;
  };
  // The window is 0x400 to 0x4FF inclusive. 0x400 with length 0x100 ends at 0x4FF and passes,
  // while 0x4FF with length 2 reaches 0x500 and fails. A zero length is refused. 0x408 +
  // 0xFFFFFFFF wraps to 0x407 in 32 bits, which lies inside the window, so the driver must refuse
  // it rather than trust a wrapped end.
  const Case cases[] = {{0x408, 6, true},     {0x400, 0x100, true}, {0x4FF, 1, true},   {0x408, 0, false},
                        {0x3FF, 2, false},    {0x4FF, 2, false},    {0x0, 0x1000, false}, {0xF0000, 16, false},
                        {0xFFFFFFFF, 2, false}, {0x408, 0xFFFFFFFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.physical);
    Block b = map_block(c.physical, c.length);
    // On success word 6 holds a nonzero mapped address and all 48 bytes are reported. On failure
    // the error is ERROR_ACCESS_DENIED in every case.
    EXPECT_EQ(send(handle_, 26, b) != 0, c.ok);
    if (c.ok) {
      EXPECT_NE(b[6], 0u);
      EXPECT_EQ(returned_, 48u);
    } else {
      EXPECT_EQ(pc_->GetLastError(), ERROR_ACCESS_DENIED);
    }
  }
}

// An unmap names the address in word 6 and the length in word 5. It succeeds only on the handle
// that made the mapping, with the exact length and a nonzero address, and it succeeds only once.
TEST_F(Driver, UnmapReleasesOnlyThisHandlesExactMapping) {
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
  // None of the three refused unmaps released anything, so the single mapping is still counted.
  EXPECT_EQ(pc_->windows().driver()->mapping_count(), 1u);
  unmap[6] = mapped[6];
  EXPECT_TRUE(send(handle_, 27, unmap));
  EXPECT_EQ(pc_->windows().driver()->mapping_count(), 0u);
  EXPECT_FALSE(send(handle_, 27, unmap));  // already released
  pc_->CloseHandle(other);
}

TEST_F(Driver, ClosingAHandleReleasesItsMappings) {
  HANDLE other = open();
  // The same range mapped three times gives three separate mappings, all owned by the other
  // handle.
  for (int i = 0; i < 3; ++i) {
    Block b = map_block(0x408, 6);
    ASSERT_TRUE(send(other, 26, b));
  }
  EXPECT_EQ(pc_->windows().driver()->mapping_count(), 3u);
  pc_->CloseHandle(other);
  EXPECT_EQ(pc_->windows().driver()->mapping_count(), 0u);
}

TEST_F(Driver, MappingsPerHandleAreBounded) {
  // Up to kMaxMappingsPerHandle mappings are accepted; the next one fails with
  // ERROR_NOT_ENOUGH_MEMORY rather than growing without bound.
  for (std::size_t i = 0; i < korlixhw::kMaxMappingsPerHandle; ++i) {
    Block b = map_block(0x408, 6);
    ASSERT_TRUE(send(handle_, 26, b));
  }
  Block b = map_block(0x408, 6);
  EXPECT_FALSE(send(handle_, 26, b));
  EXPECT_EQ(pc_->GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST_F(Driver, PortRequestsValidateTheirWords) {
  Block b{};
  b[7] = 0x10000;  // beyond the I/O space
  EXPECT_FALSE(send(handle_, 11, b));
  b[7] = 0x300;
  b[8] = 0x1FF;  // wider than a byte: the sender did not zero-extend
  EXPECT_FALSE(send(handle_, 12, b));
  b[8] = 0xFFFF;
  // Function 14 accepts 0xFFFF in word 8, where function 12 refused 0x1FF.
  EXPECT_TRUE(send(handle_, 14, b));
  b[8] = 0x12345678;
  EXPECT_TRUE(send(handle_, 15, b));
  EXPECT_EQ(b[8], 0xFFFFFFFFu);  // nothing at 0x300: all ones
  b[8] = 0;
  // Function 11 answers 0xFF, the byte-wide counterpart of the all-ones value above.
  EXPECT_TRUE(send(handle_, 11, b));
  EXPECT_EQ(b[8], 0xFFu);
}

TEST_F(Driver, RequestsNeedADeviceHandleAndNoOverlapped) {
  Block b = map_block(0x408, 6);
  DWORD returned = 0;
  // Each call leaves exactly one thing wrong: the handle, a null input buffer with a nonzero size,
  // a null byte count while no OVERLAPPED is given, or an input size too large to allocate.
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
TEST_F(Driver, OutputTheDriverDidNotWriteIsZerosNotAnEarlierRequests) {
  // The request names a drive, and the answer fills kIdentifySize bytes.
  std::array<std::uint8_t, korlixhw::kIdentifySize> out{};
  std::uint32_t request = 0;  // the primary master
  DWORD returned = 0;
  const auto identify = [&] {
    return pc_->DeviceIoControl(handle_, korlixhw::control_code(Flavour::nt, korlixhw::function::kIdentify), &request,
                                korlixhw::kIdentifyRequestSize, out.data(), korlixhw::kIdentifySize, &returned,
                                nullptr);
  };
  ASSERT_TRUE(identify());
  // A genuine answer is not all zeros, so the zero check further down can only pass because
  // nothing was written.
  ASSERT_NE(std::count(out.begin(), out.end(), std::uint8_t{0}), static_cast<std::ptrdiff_t>(out.size()));

  // The next driver.identify is made to succeed with ERROR_SUCCESS without doing its work. The
  // output is pre-filled with 0xEE so that any stale byte would show.
  pc_->faults().fail_next("driver.identify", ERROR_SUCCESS);
  request = 0x04030201;
  out.fill(0xEE);
  ASSERT_TRUE(identify());
  EXPECT_EQ(pc_->faults().injected(), 1u);
  EXPECT_EQ(returned, korlixhw::kIdentifySize);
  // The four request bytes come back first, in the order they sit in memory; every byte after them
  // must be zero, not 0xEE.
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(out[3], 0x04);
  EXPECT_EQ(std::count(out.begin() + 4, out.end(), std::uint8_t{0}), static_cast<std::ptrdiff_t>(out.size() - 4));
}

// Requests go to the handle they name, even right after another handle's:
// a closed handle is refused, whichever handle was used last.
TEST_F(Driver, AClosedHandleIsRefusedEvenWhenItWasTheLastUsed) {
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
  // handle_ is already closed, so the fixture's destructor must not close it again.
  handle_ = invalid_handle_value();
}

TEST(HandleTable, FindsAHandleOnlyAsItsKindAndNeverOnceClosed) {
  HandleTable table;
  // add returns an optional value, dereferenced here because a fresh table has room.
  const std::uintptr_t device = *table.add(HandleObject{HandleKind::device, "KORLIXHW"});
  const std::uintptr_t service = *table.add(HandleObject{HandleKind::service, "KORLIXHW"});
  ASSERT_NE(table.find(device, HandleKind::device), nullptr);
  EXPECT_EQ(table.find(device, HandleKind::vxd), nullptr);  // just found as a device: still not a VxD
  EXPECT_EQ(table.find(service, HandleKind::device), nullptr);
  ASSERT_NE(table.find(service, HandleKind::service), nullptr);
  ASSERT_NE(table.find(device, HandleKind::device), nullptr);
  // remove gives a value only when the handle is open and of the kind named; after that, find
  // fails with or without a kind.
  EXPECT_TRUE(table.remove(device, HandleKind::device).has_value());
  EXPECT_EQ(table.find(device, HandleKind::device), nullptr);
  EXPECT_EQ(table.find(device), nullptr);
  EXPECT_NE(table.find(service, HandleKind::service), nullptr);
}

TEST(HandleTable, TellsASecondCloseFromAMadeUpValue) {
  HandleTable table;
  // Device and service handles are added alternately, three of each.
  std::vector<std::uintptr_t> devices, services;
  for (int i = 0; i < 3; ++i) {
    devices.push_back(*table.add(HandleObject{HandleKind::device, "KORLIXHW"}));
    services.push_back(*table.add(HandleObject{HandleKind::service, "KORLIXHW"}));
  }
  EXPECT_TRUE(table.remove(devices[1], HandleKind::device).has_value());
  EXPECT_TRUE(table.remove(services[0], HandleKind::service).has_value());
  struct Case {
    const char* what;
    std::uintptr_t value;
    HandleKind kind;
    bool double_close;
  };
  // A close of a value that was handed out and then closed counts as a double close; any other
  // unknown value counts as a bad close. Each failed remove raises exactly one of the two
  // counters, checked by their differences.
  const Case cases[] = {
      {"a closed device handle", devices[1], HandleKind::device, true},
      {"a closed service handle", services[0], HandleKind::service, true},
      {"an open handle of another kind", devices[0], HandleKind::service, false},
      {"between two device handles", devices[1] + 1, HandleKind::device, false},
      {"the next device handle, not yet handed out", devices[2] + (devices[2] - devices[1]), HandleKind::device, false},
      {"below the first", devices[0] - 4, HandleKind::device, false},
      {"between two service handles", services[1] + 4, HandleKind::service, false},
      {"zero", 0, HandleKind::device, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned doubles = table.double_closes();
    const unsigned bad = table.bad_closes();
    EXPECT_FALSE(table.remove(c.value, c.kind).has_value());
    EXPECT_EQ(table.double_closes() - doubles, c.double_close ? 1u : 0u);
    EXPECT_EQ(table.bad_closes() - bad, c.double_close ? 0u : 1u);
  }
  // Six handles were added and two removed, and none of the failed removes changed the count.
  EXPECT_EQ(table.open_count(), 4u);
}

// A program that holds a service control handle and opens and closes the
// device for hours walks the kernel sequence to the end of its range: it
// must go round, never into the service control handles.
TEST(HandleTable, KernelHandlesGoRoundBeforeReachingServiceControlHandles) {
  // The kernel sequence starts one step before its last value, so the third device handle has to
  // wrap to kFirstKernel.
  HandleTable table(HandleTable::Layout{.next_kernel = HandleTable::kLastKernel - HandleTable::kKernelStep});
  const std::uintptr_t manager = *table.add(HandleObject{HandleKind::sc_manager, "SCM"});
  std::vector<std::uintptr_t> devices;
  for (int i = 0; i < 3; ++i) {
    // Each device handle is closed at once, so the value at the start of the range is free when
    // the sequence wraps.
    devices.push_back(*table.add(HandleObject{HandleKind::device, "KORLIXHW"}));
    EXPECT_TRUE(table.remove(devices.back(), HandleKind::device).has_value());
  }
  EXPECT_EQ(manager, HandleTable::kFirstSc);
  EXPECT_EQ(devices, (std::vector<std::uintptr_t>{HandleTable::kLastKernel - HandleTable::kKernelStep,
                                                  HandleTable::kLastKernel, HandleTable::kFirstKernel}));
  // The manager's handle is still the manager's, untouched by the device's.
  ASSERT_NE(table.find(manager, HandleKind::sc_manager), nullptr);
  EXPECT_EQ(table.bad_closes(), 0u);
  EXPECT_EQ(table.double_closes(), 0u);
}

TEST(HandleTable, ServiceControlHandlesGoRoundAtTheTopOfTheAddressSpace) {
  // The next service control handle is the last in its range, so the second add wraps to kFirstSc.
  HandleTable table(HandleTable::Layout{.next_sc = HandleTable::kLastSc});
  const std::uintptr_t last = *table.add(HandleObject{HandleKind::service, "KORLIXHW"});
  const std::uintptr_t next = *table.add(HandleObject{HandleKind::service, "KORLIXHW"});
  EXPECT_EQ(last, HandleTable::kLastSc);
  EXPECT_EQ(next, HandleTable::kFirstSc);
  // Service control values lie above every kernel value, so the two sequences never hand out the
  // same value.
  EXPECT_GT(HandleTable::kFirstSc, HandleTable::kLastKernel);
}

// Once round its range, a sequence hands out values closed long ago (as
// Windows reuses them), but never one that is open, and a table with every
// value open hands out no more rather than name two handles with one value.
TEST(HandleTable, GoingRoundSkipsOpenValuesAndRefusesWhenAllAreOpen) {
  const std::uintptr_t first = HandleTable::kFirstKernel;
  const std::uintptr_t step = HandleTable::kKernelStep;
  // The kernel range holds just three values, first to first + 2 * step.
  HandleTable table(HandleTable::Layout{.last_kernel = first + 2 * step});
  const std::uintptr_t a = *table.add(HandleObject{HandleKind::device, "KORLIXHW"});
  const std::uintptr_t b = *table.add(HandleObject{HandleKind::device, "KORLIXHW"});
  const std::uintptr_t c = *table.add(HandleObject{HandleKind::device, "KORLIXHW"});
  EXPECT_EQ((std::vector<std::uintptr_t>{a, b, c}), (std::vector<std::uintptr_t>{first, first + step, first + 2 * step}));
  ASSERT_TRUE(table.remove(b, HandleKind::device).has_value());
  EXPECT_EQ(table.add(HandleObject{HandleKind::vxd, "KORLIXHW"}), b);  // a and c are open: skipped
  EXPECT_TRUE(table.full(HandleKind::device));
  EXPECT_FALSE(table.full(HandleKind::service));
  // A VxD handle takes a value from the same kernel sequence, so all three values are open: the
  // range is full for devices, the add returns nullopt, and the separate service range still has
  // room.
  EXPECT_EQ(table.add(HandleObject{HandleKind::device, "KORLIXHW"}), std::nullopt);
  EXPECT_EQ(table.open_count(), 3u);
  // A second close of a value from before the round is still a double
  // close, not a made-up value.
  ASSERT_TRUE(table.remove(a, HandleKind::device).has_value());
  EXPECT_FALSE(table.remove(a, HandleKind::device).has_value());
  // The double close is counted even after the sequence has gone round its range.
  EXPECT_EQ(table.double_closes(), 1u);
}

}  // namespace
}  // namespace korlix::machine
