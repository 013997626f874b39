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

#include <korlix/korlixhw/port_list.h>
#include <korlix/machine/bios_data_area.h>

namespace korlix::host {

using korlixhw::PortSpan;

class PortRanges {
 public:
  // At most this many separate ranges: each becomes a device on the bus.
  static constexpr std::size_t kMaxSpans = korlixhw::PortList::kMaxSpans;

  PortRanges() = default;

  // The devices the component knows on a PC: each parallel port of the LPT
  // table (three ports from its base), the 8042 at 0x60 and 0x64, CMOS at
  // 0x70-0x71, and the two ATA channels with their control ports, less the
  // channels of `kernel_channels` (by command block, 0x1F0 or 0x170): a
  // command sent behind the kernel's driver could cut into its own on the
  // disk.
  static PortRanges defaults(const machine::LptTable& lpt, std::span<const std::uint16_t> kernel_channels = {});
  // The parallel ports of the LPT table alone: what a program that runs
  // with more privilege than its user starts from.
  static PortRanges parallel_ports(const machine::LptTable& lpt);

  // Adds the ranges of `text` (the driver's port list syntax,
  // korlix/korlixhw/port_list.h). On a bad text, or one that lists nothing,
  // nothing is added and the reason is returned.
  std::optional<std::string> add(std::string_view text);
  // The same for a file's text, where comments alone add nothing and are no
  // error.
  std::optional<std::string> add_listing(std::string_view text);
  void add(PortSpan span);
  void add(const korlixhw::PortList& list);
  void allow_all() noexcept;

  bool all() const noexcept { return list_.all(); }
  bool allows(std::uint16_t port, std::uint32_t count = 1) const noexcept;
  std::span<const PortSpan> spans() const noexcept { return list_.spans(); }
  const korlixhw::PortList& list() const noexcept { return list_; }
  // "0x060, 0x064, 0x070-0x071, ..." or "all".
  std::string describe() const;

 private:
  std::optional<std::string> add_text(std::string_view text, bool nothing_is_fine);
  void mark(PortSpan span) noexcept;

  korlixhw::PortList list_;
  // The same ports one bit each: the driver asks about a port on every
  // request, and one look answers it.
  std::bitset<0x10000> ports_;
};

// The words for a fault of a port list: the item at fault, then what is
// wrong with it.
std::string describe(const korlixhw::ListParse& parse);

}  // namespace korlix::host
