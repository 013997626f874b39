// The ports the host platform's driver may touch: a sorted, merged set of
// ranges, or every port. What a user adds comes as text, the way
// KORLIX_HOST_PORTS and `korlix --ports` take it:
//
//   0x300-0x31F,0xD010-0xD017     ranges, both ends included
//   0x378, 378h                   one port
//   all                           every port
//
// Each port is hexadecimal with 0x or a trailing h (a single digit may go
// bare): a bare "100" could mean either base, and is refused.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/machine/bios_data_area.h>

namespace korlix::host {

struct PortSpan {
  std::uint16_t first = 0;
  std::uint16_t last = 0;  // included

  std::uint32_t count() const noexcept { return std::uint32_t{last} - first + 1; }
  bool operator==(const PortSpan&) const = default;
};

class PortRanges {
 public:
  // At most this many separate ranges: each becomes a device on the bus.
  static constexpr std::size_t kMaxSpans = 64;

  PortRanges() = default;

  // The devices the component knows on a PC: each parallel port of the LPT
  // table (three ports from its base), the 8042 at 0x60 and 0x64, CMOS at
  // 0x70-0x71, and the two ATA channels with their control ports, less the
  // channels of `kernel_channels` (by command block, 0x1F0 or 0x170): a
  // command sent behind the kernel's driver could cut into its own on the
  // disk.
  static PortRanges defaults(const machine::LptTable& lpt, std::span<const std::uint16_t> kernel_channels = {});

  // Adds the ranges of `text` (see above). On a bad text nothing is added and
  // the reason is returned.
  std::optional<std::string> add(std::string_view text);
  // The same for a file's text: the ranges may also stand apart by white
  // space and new lines, and # starts a comment to the end of its line. A
  // text of comments alone adds nothing and is no error.
  std::optional<std::string> add_listing(std::string_view text);
  void add(PortSpan span);
  void allow_all() noexcept { all_ = true; }

  bool all() const noexcept { return all_; }
  bool allows(std::uint16_t port, std::uint32_t count = 1) const noexcept;
  const std::vector<PortSpan>& spans() const noexcept { return spans_; }
  // "0x060, 0x064, 0x070-0x071, ..." or "all".
  std::string describe() const;

 private:
  bool all_ = false;
  std::vector<PortSpan> spans_;  // sorted, neither overlapping nor touching
  // The same ports one bit each: the driver asks about a port on every
  // request, and one look answers it.
  std::bitset<0x10000> ports_;
};

}  // namespace korlix::host
