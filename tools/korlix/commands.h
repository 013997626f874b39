// The korlix commands. Each takes the arguments after its name and returns
// the process exit status: 0 success, 1 the hardware operation failed, 2 the
// command line was not understood.
#pragma once

#include <span>
#include <string_view>

namespace korlix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

int run_info(std::span<const std::string_view> args);
int run_port(std::span<const std::string_view> args);
int run_fifo(std::span<const std::string_view> args);
int run_print(std::span<const std::string_view> args);
int run_lpt(std::span<const std::string_view> args);
int run_hdd(std::span<const std::string_view> args);
int run_scancode(std::span<const std::string_view> args);
int run_palette(std::span<const std::string_view> args);

}  // namespace korlix::cli
