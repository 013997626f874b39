// Who may use the driver, and what each may reach: one rule for every home.
//
//   - The device opens for SYSTEM, the Administrators and one group an
//     administrator names (Parameters\AllowedGroup of the service on
//     Windows; on Linux, the group that may run the program that holds the
//     capability). Nobody else.
//   - An administrator (root on Linux) reaches every port the machine gives.
//   - Anyone else reaches the parallel ports the driver found (data, status
//     and control, and the extended registers where a port has them), and
//     what the administrator's list adds (Parameters\Ports on Windows,
//     /etc/korlix/ports on Linux, in the syntax of port_list.h). A request
//     outside fails with ERROR_ACCESS_DENIED.
//
// A setting an administrator wrote that cannot be read refuses the driver's
// start, with the reason: a driver that started without it would hide the
// mistake from the one who can mend it.
//
// Freestanding, as the driver is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <korlix/korlixhw/hardware.h>
#include <korlix/korlixhw/port_list.h>

namespace korlix::korlixhw {

// Who opened a handle, as its home learned it from the opener's token (or
// user ID).
enum class Caller : std::uint8_t {
  administrator,  // SYSTEM, a member of Administrators, root
  allowed_group,  // a member of the group the administrator named
  other,          // anybody else: refused at the open
};

// A security identifier in its binary form, as Windows lays it out:
// revision, count of sub-authorities, the 48-bit authority (big-endian) and
// the sub-authorities (little-endian).
struct Sid {
  static constexpr std::size_t kMaxSubAuthorities = 15;
  static constexpr std::size_t kMaxSize = 8 + 4 * kMaxSubAuthorities;

  std::array<std::uint8_t, kMaxSize> bytes{};

  std::size_t size() const noexcept { return 8 + 4 * std::size_t{bytes[1]}; }
  std::span<const std::uint8_t> binary() const noexcept { return {bytes.data(), size()}; }
  bool operator==(const Sid& other) const noexcept;
};

// "S-1-5-32-545" and its kin: revision 1, an authority, 1 to 15
// sub-authorities; nothing when the text is not one.
std::optional<Sid> parse_sid(std::string_view text) noexcept;

// The well-known ones the device always lets in.
Sid local_system_sid() noexcept;     // S-1-5-18
Sid administrators_sid() noexcept;   // S-1-5-32-544

// The settings an administrator made for the driver, as its home read them
// at the start: empty where there are none.
struct Settings {
  std::string_view allowed_group;  // a SID as text
  std::string_view ports;          // a port list
  // Where each lives, in words the administrator knows.
  const char* allowed_group_source = "AllowedGroup";
  const char* ports_source = "Ports";
};

// Whom the device lets in: SYSTEM, Administrators and, where one is named,
// the allowed group.
struct DeviceAccess {
  std::array<Sid, 3> sids{};
  std::size_t count = 0;

  std::span<const Sid> allowed() const noexcept { return {sids.data(), count}; }
  bool lets_in(const Sid& sid) const noexcept;
};

// The ports a caller who is not an administrator reaches: those of each
// parallel port found (three from its base, three from its extended base
// where it has one), then the administrator's list. False when the list
// cannot be read; `problem` then tells why.
bool users_ports(std::span<const ParallelPortFound> found, std::string_view administrator_list, PortList& into,
                 ListParse& problem) noexcept;

}  // namespace korlix::korlixhw
