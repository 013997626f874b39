/*
 * Writes and reads the BIOS data area's LPT table in emulated physical memory, one 16-bit word per
 * entry, two bytes apart from kLptTable.
 */
#include <korlix/machine/bios_data_area.h>

#include <korlix/machine/physical_memory.h>

namespace korlix::machine {

void set_lpt_table(PhysicalMemory& memory, const LptTable& table) {
  for (std::uint32_t i = 0; i < table.size(); ++i) memory.write16(bios_data_area::kLptTable + 2 * i, table[i]);
}

LptTable lpt_table(const PhysicalMemory& memory) {
  LptTable table{};
  for (std::uint32_t i = 0; i < table.size(); ++i) table[i] = memory.read16(bios_data_area::kLptTable + 2 * i);
  return table;
}

}  // namespace korlix::machine
