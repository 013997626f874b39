// korlix's command line: the commands with their own and the machine
// options, and the port and FIFO operation lists, from arguments split at NUL
// bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_line.h"
#include "port_operations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  // The arguments as a whole command line, and as the arguments of the
  // commands with options of their own (edition A's hdd has fewer).
  korlix::cli::parse_command_line(args, false);
  const std::pair<std::string_view, bool> commands[] = {
      {"port", false}, {"fifo", false}, {"print", false}, {"hdd", false}, {"hdd", true}};
  for (const auto& [command, edition_a] : commands) {
    std::vector<std::string_view> line{command};
    line.insert(line.end(), args.begin(), args.end());
    const auto parsed = korlix::cli::parse_command_line(line, edition_a);
    korlix::cli::parse_port_operations(parsed.words);
    korlix::cli::parse_fifo_operations(parsed.words);
  }
  std::uint32_t number = 0;
  for (const auto& a : args) korlix::cli::parse_number(a, 0xFFFF, number);
  return 0;
}
