#include <korlix/host/port_ranges.h>

#include <algorithm>
#include <utility>

#include <korlix/base/ascii.h>
#include <korlix/base/hex.h>
#include <korlix/base/port_number.h>

namespace korlix::host {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint16_t> parse_port(std::string_view text) { return base::parse_port_number(trimmed(text)); }

// ATA command blocks and their control ports.
constexpr PortSpan kPrimaryAta{0x1F0, 0x1F7};
constexpr PortSpan kPrimaryAtaControl{0x3F6, 0x3F6};
constexpr PortSpan kSecondaryAta{0x170, 0x177};
constexpr PortSpan kSecondaryAtaControl{0x376, 0x376};
constexpr PortSpan kKeyboardData{0x60, 0x60};
constexpr PortSpan kKeyboardCommand{0x64, 0x64};
constexpr PortSpan kCmos{0x70, 0x71};
// Data, status and control of a standard parallel port.
constexpr std::uint16_t kParallelPortCount = 3;

}  // namespace

PortRanges PortRanges::defaults(const machine::LptTable& lpt, std::span<const std::uint16_t> kernel_channels) {
  PortRanges ranges;
  for (const PortSpan span : {kKeyboardData, kKeyboardCommand, kCmos}) ranges.add(span);
  const auto kernels = [&](const PortSpan& channel) {
    return std::find(kernel_channels.begin(), kernel_channels.end(), channel.first) != kernel_channels.end();
  };
  for (const auto& [command, control] : {std::pair{kPrimaryAta, kPrimaryAtaControl}, std::pair{kSecondaryAta, kSecondaryAtaControl}}) {
    if (kernels(command)) continue;
    ranges.add(command);
    ranges.add(control);
  }
  for (const std::uint16_t base : lpt) {
    if (base != 0 && base <= 0xFFFF - (kParallelPortCount - 1)) {
      ranges.add(PortSpan{base, static_cast<std::uint16_t>(base + kParallelPortCount - 1)});
    }
  }
  return ranges;
}

void PortRanges::add(PortSpan span) {
  for (std::uint32_t port = span.first; port <= span.last; ++port) ports_.set(port);
  spans_.push_back(span);
  std::sort(spans_.begin(), spans_.end(), [](const PortSpan& a, const PortSpan& b) { return a.first < b.first; });
  std::vector<PortSpan> merged;
  for (const PortSpan& s : spans_) {
    if (!merged.empty() && std::uint32_t{s.first} <= std::uint32_t{merged.back().last} + 1) {
      merged.back().last = std::max(merged.back().last, s.last);
    } else {
      merged.push_back(s);
    }
  }
  spans_ = std::move(merged);
}

std::optional<std::string> PortRanges::add(std::string_view text) {
  PortRanges staged = *this;
  bool any = false;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = trimmed(text.substr(0, comma));
    if (!item.empty()) {
      any = true;
      if (base::iequals(item, "all")) {
        staged.all_ = true;
      } else {
        const std::size_t dash = item.find('-');
        const auto first = parse_port(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : parse_port(item.substr(dash + 1));
        if (!first || !last) {
          return "\"" + std::string(item) + "\" is not a port or a range of ports (" + std::string(base::kPortNumberRule) +
                 ", a range as 0x300-0x31F)";
        }
        if (*last < *first) return "\"" + std::string(item) + "\" ends before it starts";
        staged.add(PortSpan{*first, *last});
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (!any) return std::string("no ports given (ranges such as 0x300-0x31F, or all)");
  if (staged.spans_.size() > kMaxSpans) {
    return "more than " + std::to_string(kMaxSpans) + " separate port ranges";
  }
  *this = std::move(staged);
  return std::nullopt;
}

std::optional<std::string> PortRanges::add_listing(std::string_view text) {
  std::string items;
  bool in_comment = false;
  for (const char c : text) {
    if (c == '\n') in_comment = false;
    if (c == '#') in_comment = true;
    if (in_comment) continue;
    const bool separator = c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
    items += separator ? ',' : c;
  }
  if (items.find_first_not_of(',') == std::string::npos) return std::nullopt;
  return add(items);
}

bool PortRanges::allows(std::uint16_t port, std::uint32_t count) const noexcept {
  if (count == 0 || std::uint32_t{port} + count > 0x10000u) return false;
  if (all_) return true;
  for (std::uint32_t at = port; at < std::uint32_t{port} + count; ++at) {
    if (!ports_.test(at)) return false;
  }
  return true;
}

std::string PortRanges::describe() const {
  if (all_) return "all";
  std::string text;
  for (const PortSpan& s : spans_) {
    if (!text.empty()) text += ", ";
    text += base::hex(s.first, 3);
    if (s.last != s.first) text += "-" + base::hex(s.last, 3);
  }
  return text.empty() ? "none" : text;
}

}  // namespace korlix::host
