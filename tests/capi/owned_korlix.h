// A korlix_t that the test owns: destroyed when it goes out of scope, even
// when an assertion ends the test early.
#pragma once

#include <memory>

#include <korlix.h>

namespace korlix::testing {

struct DestroyKorlix {
  void operator()(korlix_t* k) const { korlix_destroy(k); }
};
using OwnedKorlix = std::unique_ptr<korlix_t, DestroyKorlix>;

}  // namespace korlix::testing
