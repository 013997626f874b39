// Security identifiers read from text, the device's allowed openers and the
// ports of callers who are not administrators.
#include <korlix/korlixhw/access.h>

#include <charconv>

namespace korlix::korlixhw {
namespace {

// One decimal number of a SID's text, at most `max`.
std::optional<std::uint64_t> sid_number(std::string_view text, std::uint64_t max) noexcept {
  if (text.empty() || text.size() > 15) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

Sid make_sid(std::uint64_t authority, std::span<const std::uint32_t> subs) noexcept {
  Sid sid;
  sid.bytes[0] = 1;
  sid.bytes[1] = static_cast<std::uint8_t>(subs.size());
  for (unsigned i = 0; i < 6; ++i) sid.bytes[2 + i] = static_cast<std::uint8_t>(authority >> (8 * (5 - i)));
  for (std::size_t n = 0; n < subs.size(); ++n) {
    for (unsigned i = 0; i < 4; ++i) sid.bytes[8 + 4 * n + i] = static_cast<std::uint8_t>(subs[n] >> (8 * i));
  }
  return sid;
}

constexpr std::uint64_t kNtAuthority = 5;
// A parallel port's registers from its base, and from its extended base
// (ECP data, configuration B, the ECR).
constexpr std::uint16_t kRegistersEach = 3;

}  // namespace

bool Sid::operator==(const Sid& other) const noexcept {
  if (bytes[1] != other.bytes[1]) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if (bytes[i] != other.bytes[i]) return false;
  }
  return true;
}

std::optional<Sid> parse_sid(std::string_view text) noexcept {
  if (text.size() < 4 || (text[0] != 'S' && text[0] != 's') || text[1] != '-') return std::nullopt;
  std::array<std::uint32_t, Sid::kMaxSubAuthorities> subs{};
  std::size_t count = 0;
  std::uint64_t authority = 0;
  // The fields after "S-", a dash apart (found by hand: the library's find
  // and substr need what a kernel lacks).
  std::size_t from = 2;
  for (unsigned field = 0; from <= text.size(); ++field) {
    std::size_t to = from;
    while (to < text.size() && text[to] != '-') ++to;
    const std::string_view number(text.data() + from, to - from);
    if (field == 0) {
      if (number.size() != 1 || number[0] != '1') return std::nullopt;  // the only revision there is
    } else if (field == 1) {
      const auto value = sid_number(number, 0xFFFFFFFFFFFFull);
      if (!value) return std::nullopt;
      authority = *value;
    } else {
      const auto value = sid_number(number, 0xFFFFFFFFu);
      if (!value || count == subs.size()) return std::nullopt;
      subs[count++] = static_cast<std::uint32_t>(*value);
    }
    from = to + 1;
  }
  if (count == 0) return std::nullopt;
  return make_sid(authority, std::span<const std::uint32_t>(subs.data(), count));
}

Sid local_system_sid() noexcept {
  constexpr std::uint32_t kSubs[] = {18};
  return make_sid(kNtAuthority, kSubs);
}

Sid administrators_sid() noexcept {
  constexpr std::uint32_t kSubs[] = {32, 544};
  return make_sid(kNtAuthority, kSubs);
}

bool DeviceAccess::lets_in(const Sid& sid) const noexcept {
  for (const Sid& allowed_sid : allowed()) {
    if (allowed_sid == sid) return true;
  }
  return false;
}

bool users_ports(std::span<const ParallelPortFound> found, std::string_view administrator_list, PortList& into,
                 ListParse& problem) noexcept {
  PortList ports;
  for (const ParallelPortFound& port : found) {
    for (const std::uint16_t base : {port.base, port.extended}) {
      if (base == 0 || base > 0xFFFF - (kRegistersEach - 1)) continue;
      ports.add(PortSpan{base, static_cast<std::uint16_t>(base + kRegistersEach - 1)});
    }
  }
  problem = parse_port_list(administrator_list, ports);
  if (problem.problem != ListProblem::none && problem.problem != ListProblem::nothing_listed) return false;
  problem = ListParse{};
  into = ports;
  return true;
}

}  // namespace korlix::korlixhw
