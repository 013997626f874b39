#include "result.h"

namespace korlix::capi {
namespace {

thread_local std::uint32_t t_last_error = 0;

}  // namespace

std::int32_t set_result(std::uint32_t error) noexcept {
  t_last_error = error;
  return error == 0 ? 1 : 0;
}

std::uint32_t last_error() noexcept { return t_last_error; }

}  // namespace korlix::capi
