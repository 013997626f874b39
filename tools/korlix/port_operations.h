// The operation lists of `korlix port` and `korlix fifo`, parsed apart from
// running them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korlix::cli {

struct PortOperation {
  enum class Kind : std::uint8_t { get, set, fifo_read, fifo_write };
  Kind kind;
  unsigned width;        // 1, 2 or 4 (FIFO: 1 or 2)
  std::uint16_t port;
  std::uint32_t value;   // set: the value; fifo read: the element count
  std::string file;      // fifo: where the run comes from or goes to ("-" for the terminal)
};

struct OperationsResult {
  std::vector<PortOperation> operations;
  std::string error;
};

// korlix port: get b|w|l PORT, set b|w|l PORT VALUE, repeated.
OperationsResult parse_port_operations(std::span<const std::string> words);
// korlix fifo: read b|w PORT COUNT FILE, write b|w PORT FILE, repeated.
OperationsResult parse_fifo_operations(std::span<const std::string> words);

// A value or a count as a person types it: decimal, or hex with 0x or a
// trailing h. (Ports are read as base::parse_port_number reads them: always
// with their base written out.)
bool parse_number(std::string_view text, std::uint32_t max, std::uint32_t& value);

}  // namespace korlix::cli
