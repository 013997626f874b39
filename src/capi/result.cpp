#include "result.h"

#include <array>
#include <cstdio>
#include <string_view>

#include <korlix/platform/error_detail.h>

#include "error_text.h"

namespace korlix::capi {
namespace {

thread_local std::uint32_t t_last_error = 0;
// A fixed buffer: the words of a failure are set without allocating.
thread_local std::array<char, 768> t_detail{};

void describe(std::uint32_t error, std::string_view call) noexcept {
  const char* driver = platform::error_detail();
  std::snprintf(t_detail.data(), t_detail.size(), "%.*s: %s (%u): %s%s%s", static_cast<int>(call.size()), call.data(),
                error_name(error), static_cast<unsigned>(error), call_words(call, error),
                *driver != '\0' ? "; the driver says: " : "", driver);
}

}  // namespace

std::int32_t set_result(std::uint32_t error, const char* call) noexcept {
  t_last_error = error;
  if (error == 0) {
    t_detail[0] = '\0';
  } else {
    describe(error, call != nullptr ? call : "korlix");
  }
  // The driver's words belong to this call alone.
  platform::clear_error_detail();
  return error == 0 ? 1 : 0;
}

std::uint32_t last_error() noexcept { return t_last_error; }

const char* last_error_detail() noexcept { return t_detail.data(); }

}  // namespace korlix::capi
