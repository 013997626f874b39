// Edition A: the two-argument GetHDDInfo and PutScanCode.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <Port_32.h>

#include "fixture.h"
#include "identify_answer.h"

namespace korlix::testing {
namespace {

// Keeps this file from building against the other edition, whose GetHDDInfo takes three arguments.
static_assert(Port_32::kEditionA, "this test is built against edition A");

TEST(EditionA, GetHDDInfoSendsTheIndexAsItIs) {
  TestMachine machine;
  IdentifyAnswer answer(machine.platform());
  platform::ScopedBackend use(answer);
  Port_32::TKorlix korlix(nullptr);
  ASSERT_TRUE(korlix.OpenDriver());
  answer.set_text(27, "EDITION A");
  Port_32::THDDInfo info;
  // With two arguments the index goes out as the request value unchanged, even at 255.
  for (const Port_32::Byte index : {Port_32::Byte{0}, Port_32::Byte{3}, Port_32::Byte{255}}) {
    korlix.GetHDDInfo(index, info);
    EXPECT_EQ(answer.requests.back().value, index);
  }
  // info holds the answer to the last request, index 255.
  EXPECT_EQ(info.Model.view().substr(0, 9), "EDITION A");
}

}  // namespace
}  // namespace korlix::testing
