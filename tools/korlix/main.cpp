// korlix: try the TKorlix component on the emulated PC from the command line.

#include <string_view>
#include <vector>

#include "commands.h"
#include "standard_streams.h"

int main(int argc, char** argv) {
  korlix::cli::hold_closed_standard_streams();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return korlix::cli::finish_standard_streams(korlix::cli::run_korlix(args));
}
