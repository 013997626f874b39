// Shared helpers of the link tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <Port_32.h>
#include <korlix/inspect.h>

#include <korlix/korlixhw/driver.h>

#include "fixture.h"

namespace korlix::testing {

using Port_32::TKorlix;
using Inspect = Port_32::TKorlixInspector;

// Owns a TKorlix the way an application does (made with new, deleted once).
using KorlixPtr = std::unique_ptr<TKorlix>;
inline KorlixPtr make_korlix() { return KorlixPtr(new TKorlix(nullptr)); }

// Handles are balanced: nothing left open, nothing closed twice or made up.
inline void expect_clean_handles(TestMachine& m) {
  const auto& handles = m.windows().handles();
  EXPECT_EQ(handles.open_count(), 0u);
  EXPECT_EQ(handles.double_closes(), 0u);
  EXPECT_EQ(handles.bad_closes(), 0u);
}

}  // namespace korlix::testing
