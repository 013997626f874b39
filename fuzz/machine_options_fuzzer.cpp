// korlix's command line: the machine options and the port and FIFO
// operation lists, from arguments split at NUL bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine_options.h"
#include "port_operations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  const auto parsed = korlix::cli::parse_machine_options(args, {{"--direct"}, {"--paper", "--port"}});
  korlix::cli::parse_port_operations(parsed.rest);
  korlix::cli::parse_fifo_operations(parsed.rest);
  std::uint32_t number = 0;
  for (const auto& a : args) korlix::cli::parse_number(a, 0xFFFF, number);
  return 0;
}
