#include "port_operations.h"

#include <korlix/base/port_number.h>

namespace korlix::cli {
namespace {

// The port operand of an operation; the error, or empty.
std::string parse_port_operand(const std::string& text, std::uint16_t& port) {
  const auto parsed = base::parse_port_number(text);
  if (!parsed) return "port '" + text + "' is not a port number 0 to 0xFFFF (" + std::string(base::kPortNumberRule) + ")";
  port = *parsed;
  return {};
}

bool parse_width(std::string_view text, bool allow_long, unsigned& width) {
  if (text == "b") width = 1;
  else if (text == "w") width = 2;
  else if (text == "l" && allow_long) width = 4;
  else return false;
  return true;
}

}  // namespace

bool parse_number(std::string_view text, std::uint32_t max, std::uint32_t& value) {
  const auto parsed = base::parse_typed_number(text, max, base::BareNumber::decimal);
  if (parsed) value = *parsed;
  return parsed.has_value();
}

OperationsResult parse_port_operations(std::span<const std::string> words) {
  OperationsResult r;
  for (std::size_t i = 0; i < words.size();) {
    const std::string& verb = words[i];
    const bool set = verb == "set";
    if (!set && verb != "get") {
      r.error = "expected get or set, found '" + verb + "'";
      return r;
    }
    const std::size_t need = set ? 4 : 3;
    if (i + need > words.size()) {
      r.error = verb + " needs " + (set ? "a width, a port and a value" : "a width and a port");
      return r;
    }
    PortOperation op{set ? PortOperation::Kind::set : PortOperation::Kind::get, 0, 0, 0, {}};
    if (!parse_width(words[i + 1], true, op.width)) {
      r.error = "width must be b, w or l, not '" + words[i + 1] + "'";
      return r;
    }
    if (r.error = parse_port_operand(words[i + 2], op.port); !r.error.empty()) return r;
    if (set) {
      const std::uint32_t max = op.width == 4 ? 0xFFFFFFFFu : (1u << (8 * op.width)) - 1;
      if (!parse_number(words[i + 3], max, op.value)) {
        r.error = "value '" + words[i + 3] + "' does not fit " + std::to_string(8 * op.width) + " bits";
        return r;
      }
    }
    r.operations.push_back(op);
    i += need;
  }
  if (r.operations.empty()) r.error = "nothing to do";
  return r;
}

OperationsResult parse_fifo_operations(std::span<const std::string> words) {
  OperationsResult r;
  for (std::size_t i = 0; i < words.size();) {
    const std::string& verb = words[i];
    const bool read = verb == "read";
    if (!read && verb != "write") {
      r.error = "expected read or write, found '" + verb + "'";
      return r;
    }
    const std::size_t need = read ? 5 : 4;
    if (i + need > words.size()) {
      r.error = verb + " needs " + (read ? "a width, a port, a count and a file" : "a width, a port and a file");
      return r;
    }
    PortOperation op{read ? PortOperation::Kind::fifo_read : PortOperation::Kind::fifo_write, 0, 0, 0, {}};
    if (!parse_width(words[i + 1], false, op.width)) {
      r.error = "width must be b or w, not '" + words[i + 1] + "'";
      return r;
    }
    if (r.error = parse_port_operand(words[i + 2], op.port); !r.error.empty()) return r;
    if (read && !parse_number(words[i + 3], 0xFFFF, op.value)) {
      r.error = "count must be 0 to 65535 elements, not '" + words[i + 3] + "'";
      return r;
    }
    op.file = words[i + need - 1];
    if (op.file.empty()) {
      r.error = "the file name is empty";
      return r;
    }
    r.operations.push_back(op);
    i += need;
  }
  if (r.operations.empty()) r.error = "nothing to do";
  return r;
}

}  // namespace korlix::cli
