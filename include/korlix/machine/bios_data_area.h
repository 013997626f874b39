// The BIOS data area at physical 0x400: the parts the machine fills in.
#pragma once

#include <array>
#include <cstdint>

namespace korlix::machine {

class PhysicalMemory;

namespace bios_data_area {
inline constexpr std::uint32_t kBase = 0x400;
inline constexpr std::uint32_t kSize = 0x100;
// Base I/O addresses of LPT1 to LPT3, 16 bits each; 0 where no port is installed.
inline constexpr std::uint32_t kLptTable = 0x408;
inline constexpr std::uint32_t kLptTableSize = 6;
}  // namespace bios_data_area

using LptTable = std::array<std::uint16_t, 3>;

void set_lpt_table(PhysicalMemory& memory, const LptTable& table);
LptTable lpt_table(const PhysicalMemory& memory);

}  // namespace korlix::machine
