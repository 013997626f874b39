// Small ELF and PE files made in memory for the readers' tests: just the
// headers, tables and sections the readers look at, laid out as a linker
// would, with the offsets the tests corrupt reported back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <korlix/resources/resources.h>

namespace korlix::resources::testing {

struct ElfSectionContents {
  std::string name;
  std::uint32_t type = 1;  // SHT_PROGBITS
  std::vector<std::uint8_t> data;
};

// Section 0 (null), the given sections from index 1 on, then .shstrtab.
struct ElfFile {
  std::vector<std::uint8_t> bytes;
  std::size_t section_table = 0;  // e_shoff
  std::size_t entry_size = 0;     // e_shentsize
  std::size_t names_index = 0;    // e_shstrndx
  bool is_64_bit = false;
};

ElfFile BuildElf(bool is_64_bit, const std::vector<ElfSectionContents>& sections);

struct PeResource {
  ResourceId type;
  ResourceId name;
  std::uint16_t language = 0;
  std::vector<std::uint8_t> data;
};

// One section (at RVA 0x1000, file offset 0x200) holding the export
// directory and its names, then the resource directory. Resources of one
// type, and of one name within it, must be adjacent in the list.
struct PeFile {
  std::vector<std::uint8_t> bytes;
  std::size_t optional_header = 0;  // file offset
  std::size_t section_header = 0;   // file offset of the one section header
  std::size_t exports = 0;          // file offset of the export directory (0: none)
  std::size_t resources = 0;        // file offset of the resource directory (0: none)
  std::uint32_t resources_rva = 0;
};

inline constexpr std::uint32_t kPeSectionRva = 0x1000;
inline constexpr std::size_t kPeSectionOffset = 0x200;

PeFile BuildPe(bool pe32_plus, const std::vector<std::string>& exports, const std::vector<PeResource>& resources);

}  // namespace korlix::resources::testing
