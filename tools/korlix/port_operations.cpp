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

namespace {

// The value of `set`: it must fit the width.
std::string parse_set_value(const std::string& text, PortOperation& op) {
  const std::uint32_t max = op.width == 4 ? 0xFFFFFFFFu : (1u << (8 * op.width)) - 1;
  if (parse_number(text, max, op.value)) return {};
  return "value '" + text + "' does not fit " + std::to_string(8 * op.width) + " bits";
}

// The count of a FIFO `read`: what one request carries.
std::string parse_count(const std::string& text, PortOperation& op) {
  if (parse_number(text, 0xFFFF, op.value)) return {};
  return "count must be 0 to 65535 elements, not '" + text + "'";
}

// One verb of an operation list: what follows it is a width and a port,
// then a value or count where it has one, then a file where it has one.
struct Verb {
  std::string_view name;
  PortOperation::Kind kind;
  std::string (*parse_value)(const std::string& text, PortOperation& op);  // null: no value
  bool file;
  std::string_view needs;  // the operands, as an error names them
};

// The verbs of one command, and what else tells its lists apart.
struct Verbs {
  std::span<const Verb> verbs;
  std::string_view expected;     // "get or set"
  bool allow_long;               // a width of l (32 bits)
  std::string_view widths;       // "b, w or l"
};

constexpr Verb kPortVerbs[] = {
    {"get", PortOperation::Kind::get, nullptr, false, "a width and a port"},
    {"set", PortOperation::Kind::set, parse_set_value, false, "a width, a port and a value"},
};
constexpr Verb kFifoVerbs[] = {
    {"read", PortOperation::Kind::fifo_read, parse_count, true, "a width, a port, a count and a file"},
    {"write", PortOperation::Kind::fifo_write, nullptr, true, "a width, a port and a file"},
};

const Verb* find_verb(std::span<const Verb> verbs, std::string_view name) {
  for (const Verb& verb : verbs) {
    if (verb.name == name) return &verb;
  }
  return nullptr;
}

OperationsResult parse_operations(std::span<const std::string> words, const Verbs& command) {
  OperationsResult r;
  for (std::size_t i = 0; i < words.size();) {
    const Verb* verb = find_verb(command.verbs, words[i]);
    if (verb == nullptr) {
      r.error = "expected " + std::string(command.expected) + ", found '" + words[i] + "'";
      return r;
    }
    const std::size_t need = std::size_t{3} + (verb->parse_value != nullptr ? 1u : 0u) + (verb->file ? 1u : 0u);
    if (i + need > words.size()) {
      r.error = words[i] + " needs " + std::string(verb->needs);
      return r;
    }
    PortOperation op{verb->kind, 0, 0, 0, {}};
    if (!parse_width(words[i + 1], command.allow_long, op.width)) {
      r.error = "width must be " + std::string(command.widths) + ", not '" + words[i + 1] + "'";
      return r;
    }
    if (r.error = parse_port_operand(words[i + 2], op.port); !r.error.empty()) return r;
    if (verb->parse_value != nullptr) {
      if (r.error = verb->parse_value(words[i + 3], op); !r.error.empty()) return r;
    }
    if (verb->file) {
      op.file = words[i + need - 1];
      if (op.file.empty()) {
        r.error = "the file name is empty";
        return r;
      }
    }
    r.operations.push_back(op);
    i += need;
  }
  if (r.operations.empty()) r.error = "nothing to do";
  return r;
}

}  // namespace

OperationsResult parse_port_operations(std::span<const std::string> words) {
  return parse_operations(words, Verbs{kPortVerbs, "get or set", true, "b, w or l"});
}

OperationsResult parse_fifo_operations(std::span<const std::string> words) {
  return parse_operations(words, Verbs{kFifoVerbs, "read or write", false, "b or w"});
}

}  // namespace korlix::cli
