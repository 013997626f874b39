// An application linked against one package: the edition it sees, and the
// component at work on a test machine.

#include <gtest/gtest.h>

#include <Port_32.h>

#include "fixture.h"

namespace korlix::testing {
namespace {

template <class K>
concept HasPutScanCode = requires(K& k) { k.PutScanCode(Port_32::Byte{0}); };
template <class K>
concept HasPlainIndex = requires(K& k, Port_32::THDDInfo& i) { k.GetHDDInfo(Port_32::Byte{0}, true, i); };

// The edition's GetHDDInfo, whichever it is (the other does not exist).
template <class K>
void identify(K& k, Port_32::THDDInfo& info) {
  if constexpr (HasPlainIndex<K>) {
    k.GetHDDInfo(0, true, info);
  } else {
    k.GetHDDInfo(0, info);
  }
}

TEST(Application, SeesItsPackagesEdition) {
  EXPECT_EQ(HasPutScanCode<Port_32::TKorlix>, Port_32::kEditionA);
  EXPECT_EQ(HasPlainIndex<Port_32::TKorlix>, !Port_32::kEditionA);
}

TEST(Application, OpensIdentifiesAndClosesWithItsEditionsUndo) {
  TestMachine m;
  Port_32::TKorlix korlix(nullptr);
  ASSERT_TRUE(korlix.OpenDriver());
  Port_32::THDDInfo info{};
  identify(korlix, info);
  EXPECT_EQ(info.Cylinders, 1024);
  EXPECT_EQ(Port_32::PinsPort[1], 2);
  korlix.CloseDriver();
  if (Port_32::kEditionA) {
    ASSERT_NE(m.service(), nullptr);  // edition A leaves the service installed and running
    EXPECT_EQ(m.service()->state, machine::ServiceState::running);
  } else {
    EXPECT_EQ(m.service(), nullptr);  // edition B stops and deletes what it created
  }
}

}  // namespace
}  // namespace korlix::testing
