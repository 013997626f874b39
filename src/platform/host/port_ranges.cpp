/*
 * PortRanges keeps the allowed ports twice: as list_, a list of spans that limits how many
 * separate ranges fit and that describe() prints, and as ports_, a per-port mark that allows()
 * tests one port at a time. Each way of adding updates list_ first and marks ports_ only once
 * list_ has accepted the new spans, so the two views stay in step. allow_all() sets only list_, so
 * allows() checks list_.all() before it looks at any mark. defaults() builds the starting set that
 * later text can extend.
 */
#include <korlix/host/port_ranges.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <korlix/base/hex.h>

namespace korlix::host {
namespace {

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

// Keyboard and CMOS ports are always allowed. An ATA channel is left out, with its control port,
// when its command block's first port appears in kernel_channels: listing 0x1F0 drops both
// 0x1F0-0x1F7 and 0x3F6.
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
  // The LPT ports are added as one list, so a list that cannot fit throws here just as a single
  // span would.
  ranges.add(parallel_ports(lpt).list());
  return ranges;
}

PortRanges PortRanges::parallel_ports(const machine::LptTable& lpt) {
  PortRanges ranges;
  for (const std::uint16_t base : lpt) {
    // A zero entry is skipped. The base must leave room for three ports below 0x10000, so 0xFFFD
    // is the highest base accepted; base 0x378 gives 0x378-0x37A.
    if (base != 0 && base <= 0xFFFF - (kParallelPortCount - 1)) {
      ranges.add(PortSpan{base, static_cast<std::uint16_t>(base + kParallelPortCount - 1)});
    }
  }
  return ranges;
}

void PortRanges::mark(PortSpan span) noexcept {
  // The counter is 32-bit so that a span ending at 0xFFFF stops instead of wrapping round to 0.
  for (std::uint32_t port = span.first; port <= span.last; ++port) ports_.set(port);
}

void PortRanges::add(PortSpan span) {
  // When the list refuses the span, nothing is marked, so ports_ never allows more than list_
  // holds.
  if (!list_.add(span)) throw std::length_error("more than " + std::to_string(kMaxSpans) + " separate port ranges");
  mark(span);
}

void PortRanges::add(const korlixhw::PortList& list) {
  if (!list_.add(list)) throw std::length_error("more than " + std::to_string(kMaxSpans) + " separate port ranges");
  for (const PortSpan& span : list.spans()) mark(span);
}

void PortRanges::allow_all() noexcept { list_.allow_all(); }

std::optional<std::string> PortRanges::add_text(std::string_view text, bool nothing_is_fine) {
  // The parse works on a copy, so a text with any problem leaves list_ and ports_ exactly as they
  // were.
  korlixhw::PortList staged = list_;
  const korlixhw::ListParse parse = korlixhw::parse_port_list(text, staged);
  // With nothing_is_fine, an empty listing is not an error, and the ranges are left unchanged.
  if (parse.problem == korlixhw::ListProblem::nothing_listed && nothing_is_fine) return std::nullopt;
  if (parse.problem != korlixhw::ListProblem::none) return host::describe(parse);
  list_ = staged;
  // Every span is marked again, old ones included; marking the same port twice does no harm.
  for (const PortSpan& span : list_.spans()) mark(span);
  return std::nullopt;
}

std::optional<std::string> PortRanges::add(std::string_view text) { return add_text(text, false); }

std::optional<std::string> PortRanges::add_listing(std::string_view text) { return add_text(text, true); }

bool PortRanges::allows(std::uint16_t port, std::uint32_t count) const noexcept {
  // A zero count is refused, and so is any run past the last port: port 0xFFFF with count 2 ends
  // at 0x10001.
  if (count == 0 || std::uint32_t{port} + count > 0x10000u) return false;
  if (list_.all()) return true;
  for (std::uint32_t at = port; at < std::uint32_t{port} + count; ++at) {
    if (!ports_.test(at)) return false;
  }
  return true;
}

std::string PortRanges::describe() const {
  if (list_.all()) return "all";
  std::string text;
  for (const PortSpan& s : list_.spans()) {
    if (!text.empty()) text += ", ";
    text += base::hex(s.first, 3);
    if (s.last != s.first) text += "-" + base::hex(s.last, 3);
  }
  // With no spans and no allow_all, the text is "none", never empty.
  return text.empty() ? "none" : text;
}

std::string describe(const korlixhw::ListParse& parse) {
  const std::string what = korlixhw::describe(parse.problem);
  if (parse.item.empty()) return what;
  return "\"" + std::string(parse.item) + "\" " + what;
}

}  // namespace korlix::host
