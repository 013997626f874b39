// A set of I/O ports as an administrator writes it down, for every home of
// the driver: the ports that callers who are not administrators may reach
// besides the parallel ports the driver found (Parameters\Ports of the
// service on Windows, /etc/korlix/ports on Linux), and the ports a user
// names on the Linux host (--ports, KORLIX_HOST_PORTS). One syntax, one
// parser:
//
//   0x300-0x31F, 0xD010 - 0xD017   ranges, both ends included
//   0x378 378h 3                   one port each
//   all                            every port
//   # a comment                    to the end of its line
//
// Items stand apart by commas, white space or new lines (a REG_MULTI_SZ's
// NULs too). Ports are written as korlix reads them everywhere
// (base/port_number.h): hexadecimal with 0x or a trailing h, or a single
// digit; a bare "100" could mean either base and is refused.
//
// Freestanding, as a kernel needs: a fixed number of ranges, no heap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korlix::korlixhw {

struct PortSpan {
  std::uint16_t first = 0;
  std::uint16_t last = 0;  // included

  constexpr std::uint32_t count() const noexcept { return std::uint32_t{last} - first + 1; }
  constexpr bool operator==(const PortSpan&) const = default;
};

// Sorted, merged ranges (neither overlapping nor touching), or every port.
class PortList {
 public:
  // At most this many separate ranges.
  static constexpr std::size_t kMaxSpans = 64;

  constexpr PortList() noexcept = default;

  // False, and nothing added, when the ranges would then be more than
  // kMaxSpans.
  bool add(PortSpan span) noexcept;
  // The ports of `other` as well; false, and nothing added, as above.
  bool add(const PortList& other) noexcept;
  void allow_all() noexcept { all_ = true; }

  bool all() const noexcept { return all_; }
  bool empty() const noexcept { return !all_ && count_ == 0; }
  // Whether every one of the `count` ports from `port` on is listed.
  bool allows(std::uint16_t port, std::uint32_t count = 1) const noexcept;
  std::span<const PortSpan> spans() const noexcept { return {spans_.data(), count_}; }

 private:
  std::array<PortSpan, kMaxSpans> spans_{};
  std::size_t count_ = 0;
  bool all_ = false;
};

enum class ListProblem : std::uint8_t {
  none,
  nothing_listed,     // no item at all (comments alone, or an empty text)
  not_a_port,         // an item that is neither a port, a range nor "all"
  ends_before_start,  // a range whose end is below its start
  too_many_ranges,    // more than PortList::kMaxSpans separate ranges
};

// What is wrong with a listing in words ("is not a port or a range of
// ports", ...), for an item to be named before it.
const char* describe(ListProblem problem) noexcept;

struct ListParse {
  ListProblem problem = ListProblem::none;
  std::string_view item;  // the item at fault, where one is
};

// Adds the ports `text` lists to `list`: all of them, or none when the text
// has a fault (the first is told). A text without items adds nothing and
// says nothing_listed, which a file of comments may well be.
ListParse parse_port_list(std::string_view text, PortList& list) noexcept;

}  // namespace korlix::korlixhw
