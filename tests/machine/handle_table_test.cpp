// The emulated Windows's handle table: handles found only as their kind,
// never once closed, and their values going round as Windows's do.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <korlix/machine/windows/handle_table.h>

namespace korlix::machine {
namespace {

TEST(HandleTable, FindsAHandleOnlyAsItsKindAndNeverOnceClosed) {
  HandleTable table;
  const std::uintptr_t device = *table.add(HandleObject{HandleKind::device, "KORLIXHW"});
  const std::uintptr_t service = *table.add(HandleObject{HandleKind::service, "KORLIXHW"});
  ASSERT_NE(table.find(device, HandleKind::device), nullptr);
  EXPECT_EQ(table.find(device, HandleKind::vxd), nullptr);  // just found as a device: still not a VxD
  EXPECT_EQ(table.find(service, HandleKind::device), nullptr);
  ASSERT_NE(table.find(service, HandleKind::service), nullptr);
  ASSERT_NE(table.find(device, HandleKind::device), nullptr);
  EXPECT_TRUE(table.remove(device, HandleKind::device).has_value());
  EXPECT_EQ(table.find(device, HandleKind::device), nullptr);
  EXPECT_EQ(table.find(device), nullptr);
  EXPECT_NE(table.find(service, HandleKind::service), nullptr);
}

TEST(HandleTable, TellsASecondCloseFromAMadeUpValue) {
  HandleTable table;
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
  EXPECT_EQ(table.open_count(), 4u);
}

// A program that holds a service control handle and opens and closes the
// device for hours walks the kernel sequence to the end of its range: it
// must go round, never into the service control handles.
TEST(HandleTable, KernelHandlesGoRoundBeforeReachingServiceControlHandles) {
  HandleTable table(HandleTable::Layout{.next_kernel = HandleTable::kLastKernel - HandleTable::kKernelStep});
  const std::uintptr_t manager = *table.add(HandleObject{HandleKind::sc_manager, "SCM"});
  std::vector<std::uintptr_t> devices;
  for (int i = 0; i < 3; ++i) {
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
  HandleTable table(HandleTable::Layout{.next_sc = HandleTable::kLastSc});
  const std::uintptr_t last = *table.add(HandleObject{HandleKind::service, "KORLIXHW"});
  const std::uintptr_t next = *table.add(HandleObject{HandleKind::service, "KORLIXHW"});
  EXPECT_EQ(last, HandleTable::kLastSc);
  EXPECT_EQ(next, HandleTable::kFirstSc);
  EXPECT_GT(HandleTable::kFirstSc, HandleTable::kLastKernel);
}

// Once round its range, a sequence hands out values closed long ago (as
// Windows reuses them), but never one that is open, and a table with every
// value open hands out no more rather than name two handles with one value.
TEST(HandleTable, GoingRoundSkipsOpenValuesAndRefusesWhenAllAreOpen) {
  const std::uintptr_t first = HandleTable::kFirstKernel;
  const std::uintptr_t step = HandleTable::kKernelStep;
  HandleTable table(HandleTable::Layout{.last_kernel = first + 2 * step});
  const std::uintptr_t a = *table.add(HandleObject{HandleKind::device, "KORLIXHW"});
  const std::uintptr_t b = *table.add(HandleObject{HandleKind::device, "KORLIXHW"});
  const std::uintptr_t c = *table.add(HandleObject{HandleKind::device, "KORLIXHW"});
  EXPECT_EQ((std::vector<std::uintptr_t>{a, b, c}), (std::vector<std::uintptr_t>{first, first + step, first + 2 * step}));
  ASSERT_TRUE(table.remove(b, HandleKind::device).has_value());
  EXPECT_EQ(table.add(HandleObject{HandleKind::vxd, "KORLIXHW"}), b);  // a and c are open: skipped
  EXPECT_TRUE(table.full(HandleKind::device));
  EXPECT_FALSE(table.full(HandleKind::service));
  EXPECT_EQ(table.add(HandleObject{HandleKind::device, "KORLIXHW"}), std::nullopt);
  EXPECT_EQ(table.open_count(), 3u);
  // A second close of a value from before the round is still a double
  // close, not a made-up value.
  ASSERT_TRUE(table.remove(a, HandleKind::device).has_value());
  EXPECT_FALSE(table.remove(a, HandleKind::device).has_value());
  EXPECT_EQ(table.double_closes(), 1u);
}

}  // namespace
}  // namespace korlix::machine
