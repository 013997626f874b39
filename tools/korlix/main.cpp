// korlix: try the TKorlix component on the emulated PC from the command line.

#include <string_view>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return korlix::cli::run_korlix(args);
}
