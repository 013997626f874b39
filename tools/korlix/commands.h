// The korlix commands. Each takes the understood command line and returns
// the process exit status: 0 success, 1 the hardware operation failed, 2 the
// command line was not understood.
#pragma once

#include <span>
#include <string_view>

#include "command_line.h"

namespace korlix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The whole program: `args` are the arguments after the program name. It
// returns the exit status and never ends the process itself, so that a
// fuzzer can run it again and again.
int run_korlix(std::span<const std::string_view> args);

int run_info(const CommandLine& line);
int run_port(const CommandLine& line);
int run_fifo(const CommandLine& line);
int run_print(const CommandLine& line);
int run_lpt(const CommandLine& line);
// lpt --latency, on LPT `number`.
int run_lpt_latency(const CommandLine& line, unsigned number);
int run_hdd(const CommandLine& line);
int run_scancode(const CommandLine& line);
int run_palette(const CommandLine& line);
int run_driver(const CommandLine& line);

}  // namespace korlix::cli
