/*
 * Builds minimal ELF and PE images byte by byte for the readers' tests. BuildElf lays down the
 * header, then each section's contents on an 8-byte boundary, then the section header table, and
 * reports where the table and the section name table are. BuildPe puts the export directory and a
 * resource directory into one section at file offset 0x200 and fills only the header fields that
 * locate them. resource_directory builds the three-level PE resource tree in two passes: it first
 * fixes the offset of every table, then writes the tables and appends the strings and the data
 * behind them. The put helpers store little-endian values into bytes that already exist, so each
 * region is resized before it is written.
 */
#include "image_builders.h"

#include <span>

#include <korlix/base/little_endian.h>

namespace korlix::resources::testing {
namespace {

using base::store_le16;
using base::store_le32;
using base::store_le64;

// Appends zero bytes until the size is a multiple of alignment; does nothing when it already is.
void pad_to(std::vector<std::uint8_t>& out, std::size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) { store_le16(std::span(out), at, v); }
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) { store_le32(std::span(out), at, v); }
void put64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v) { store_le64(std::span(out), at, v); }

std::uint32_t u32(std::size_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace

// Sets only the header fields and section entry fields a section lookup needs; everything else
// stays zero.
ElfFile BuildElf(bool is_64_bit, const std::vector<ElfSectionContents>& sections) {
  ElfFile elf;
  elf.is_64_bit = is_64_bit;
  const std::size_t header_size = is_64_bit ? 64 : 52;
  elf.entry_size = is_64_bit ? 64 : 40;

  // Section 0 is the null entry with an empty name, so the caller's sections start at index 1.
  std::vector<ElfSectionContents> all{{"", 0, {}}};
  all.insert(all.end(), sections.begin(), sections.end());
  // Type 3 is SHT_STRTAB; the table starts with a NUL, so name offset 0 is the empty string.
  ElfSectionContents names{".shstrtab", 3, {0}};
  std::vector<std::uint32_t> name_offsets;
  // Example: for one section ".rsrc" the table becomes "\0.rsrc\0" and the offsets are 0 for the
  // null entry and 1 for ".rsrc"; a caller section with an empty name also gets offset 0.
  for (const ElfSectionContents& s : all) {
    if (s.name.empty()) {
      name_offsets.push_back(0);
      continue;
    }
    name_offsets.push_back(u32(names.data.size()));
    names.data.insert(names.data.end(), s.name.begin(), s.name.end());
    names.data.push_back(0);
  }
  // The table's own name comes last; in the example above, ".shstrtab" is at offset 7.
  name_offsets.push_back(u32(names.data.size()));
  const std::string own_name = names.name;
  names.data.insert(names.data.end(), own_name.begin(), own_name.end());
  names.data.push_back(0);
  all.push_back(names);
  // The name table's index is always sections.size() + 1.
  elf.names_index = all.size() - 1;

  std::vector<std::uint8_t>& out = elf.bytes;
  out.resize(header_size);
  std::vector<std::size_t> offsets;
  // Each section starts on an 8-byte boundary; with the 52-byte 32-bit header the first section
  // starts at 56.
  for (const ElfSectionContents& s : all) {
    pad_to(out, 8);
    offsets.push_back(out.size());
    // The offset is still recorded and sh_size is still written from data.size(), so a NOBITS
    // section can claim a size with no bytes behind it.
    if (s.type != 8) out.insert(out.end(), s.data.begin(), s.data.end());  // SHT_NOBITS takes no file space
  }
  pad_to(out, 8);
  elf.section_table = out.size();
  // The table is zero-filled, so entry 0 stays all zeros.
  out.resize(out.size() + all.size() * elf.entry_size);

  out[0] = 0x7F;
  out[1] = 'E';
  out[2] = 'L';
  out[3] = 'F';
  // EI_CLASS: 2 for 64-bit, 1 for 32-bit.
  out[4] = is_64_bit ? 2 : 1;
  out[5] = 1;         // little-endian
  out[6] = 1;         // version
  put16(out, 16, 3);  // a shared object
  // e_machine: 62 is x86-64 and 3 is i386.
  put16(out, 18, is_64_bit ? 62 : 3);
  // e_version.
  put32(out, 20, 1);
  if (is_64_bit) {
    // In the 64-bit header e_shoff, e_ehsize, e_shentsize, e_shnum and e_shstrndx sit at 40, 52,
    // 58, 60 and 62; in the 32-bit header the address fields are 4 bytes wide, so the same fields
    // sit at 32, 40, 46, 48 and 50.
    put64(out, 40, elf.section_table);
    put16(out, 52, static_cast<std::uint16_t>(header_size));
    put16(out, 58, static_cast<std::uint16_t>(elf.entry_size));
    put16(out, 60, static_cast<std::uint16_t>(all.size()));
    put16(out, 62, static_cast<std::uint16_t>(elf.names_index));
  } else {
    put32(out, 32, u32(elf.section_table));
    put16(out, 40, static_cast<std::uint16_t>(header_size));
    put16(out, 46, static_cast<std::uint16_t>(elf.entry_size));
    put16(out, 48, static_cast<std::uint16_t>(all.size()));
    put16(out, 50, static_cast<std::uint16_t>(elf.names_index));
  }
  // Starts at 1 so the null entry stays zero; flags, address, link and alignment are never set.
  for (std::size_t i = 1; i < all.size(); ++i) {
    const std::size_t at = elf.section_table + i * elf.entry_size;
    put32(out, at, name_offsets[i]);
    put32(out, at + 4, all[i].type);
    if (is_64_bit) {
      // In a 64-bit entry sh_offset and sh_size follow the 8-byte sh_flags and sh_addr; in a
      // 32-bit entry these fields are 4 bytes, so they sit at 16 and 20.
      put64(out, at + 24, offsets[i]);
      put64(out, at + 32, all[i].data.size());
    } else {
      put32(out, at + 16, u32(offsets[i]));
      put32(out, at + 20, u32(all[i].data.size()));
    }
  }
  return elf;
}

namespace {

// The resource directory as the linker lays it out: all tables first (root,
// then each type's, then each name's), then the name strings, the data
// entries and the data.
std::vector<std::uint8_t> resource_directory(const std::vector<PeResource>& resources, std::uint32_t rva) {
  struct NameGroup {
    ResourceId id;
    std::vector<std::size_t> leaves;  // indices into `resources`
  };
  struct TypeGroup {
    ResourceId id;
    std::vector<NameGroup> names;
  };
  std::vector<TypeGroup> types;
  // Only neighbouring entries are merged: the list A/x, B/y, A/z gives two separate type groups
  // for A, which is why the list must keep each type and name together.
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const PeResource& r = resources[i];
    if (types.empty() || !(types.back().id == r.type)) types.push_back({r.type, {}});
    auto& names = types.back().names;
    if (names.empty() || !(names.back().id == r.name)) names.push_back({r.name, {}});
    names.back().leaves.push_back(i);
  }

  // A table is a 16-byte header plus 8 bytes per entry. Example, one type with one name and one
  // language: root at 0 (24 bytes), type table at 24, name table at 48, so the tables end at 72.
  const auto table_size = [](std::size_t entries) { return 16 + 8 * entries; };
  std::size_t at = table_size(types.size());
  std::vector<std::size_t> type_tables;
  std::vector<std::vector<std::size_t>> name_tables(types.size());
  for (const TypeGroup& t : types) {
    type_tables.push_back(at);
    at += table_size(t.names.size());
  }
  for (std::size_t t = 0; t < types.size(); ++t) {
    for (const NameGroup& n : types[t].names) {
      name_tables[t].push_back(at);
      at += table_size(n.leaves.size());
    }
  }
  // Zero-filled, so each table's characteristics, time stamp and version fields stay 0.
  std::vector<std::uint8_t> out(at, 0);

  // Appends a 2-aligned string: a 16-bit length, then that many UTF-16 units, with no terminating
  // NUL. Returns the string's offset.
  const auto add_string = [&out](const ResourceId& id) {
    pad_to(out, 2);
    const std::size_t offset = out.size();
    out.resize(offset + 2 + 2 * id.name().size());
    put16(out, offset, static_cast<std::uint16_t>(id.name().size()));
    for (std::size_t i = 0; i < id.name().size(); ++i) put16(out, offset + 2 + 2 * i, id.name()[i]);
    return offset;
  };
  // Writes the count of string-named entries at +12 and the count of numbered entries at +14, then
  // the entries in the order given; a set high bit on the name field marks an offset to a string.
  const auto write_table = [&](std::size_t offset, const std::vector<std::pair<ResourceId, std::uint32_t>>& entries) {
    std::uint16_t named = 0;
    for (const auto& e : entries) named = static_cast<std::uint16_t>(named + (e.first.is_number() ? 0 : 1));
    put16(out, offset + 12, named);
    put16(out, offset + 14, static_cast<std::uint16_t>(entries.size() - named));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const ResourceId& id = entries[i].first;
      const std::uint32_t name = id.is_number() ? id.number() : (0x80000000u | u32(add_string(id)));
      put32(out, offset + 16 + 8 * i, name);
      put32(out, offset + 20 + 8 * i, entries[i].second);
    }
  };

  std::vector<std::pair<ResourceId, std::uint32_t>> root;
  // A set high bit on the second field marks an offset to a subdirectory rather than to a data
  // entry.
  for (std::size_t t = 0; t < types.size(); ++t) root.emplace_back(types[t].id, 0x80000000u | u32(type_tables[t]));
  // Writing the root table and the type tables appends the string names they need, so those
  // strings follow the tables. The language tables are written later, but their ids are numbers,
  // so they add nothing.
  write_table(0, root);
  std::vector<std::size_t> data_entries(resources.size());
  for (std::size_t t = 0; t < types.size(); ++t) {
    std::vector<std::pair<ResourceId, std::uint32_t>> names;
    for (std::size_t n = 0; n < types[t].names.size(); ++n) {
      names.emplace_back(types[t].names[n].id, 0x80000000u | u32(name_tables[t][n]));
    }
    write_table(type_tables[t], names);
  }
  // Data entries are 16 bytes each, 4-aligned, and are reserved before any data so their offsets
  // are known when the language tables are written.
  pad_to(out, 4);
  for (std::size_t i = 0; i < resources.size(); ++i) {
    data_entries[i] = out.size();
    out.resize(out.size() + 16);
  }
  for (std::size_t i = 0; i < resources.size(); ++i) {
    pad_to(out, 4);
    // OffsetToData is an RVA, not a directory offset. Continuing the example: the data entry is at
    // 72 and the data at 88, so it holds rva + 88.
    put32(out, data_entries[i], rva + u32(out.size()));
    put32(out, data_entries[i] + 4, u32(resources[i].data.size()));
    out.insert(out.end(), resources[i].data.begin(), resources[i].data.end());
  }
  for (std::size_t t = 0; t < types.size(); ++t) {
    for (std::size_t n = 0; n < types[t].names.size(); ++n) {
      std::vector<std::pair<ResourceId, std::uint32_t>> languages;
      for (std::size_t leaf : types[t].names[n].leaves) {
        // Each language leaf points straight at its data entry, without the high bit.
        languages.emplace_back(ResourceId(resources[leaf].language), u32(data_entries[leaf]));
      }
      write_table(name_tables[t][n], languages);
    }
  }
  return out;
}

}  // namespace

// Writes one section named .rdata; the file ends where the section's raw data ends, after padding
// to 0x200.
PeFile BuildPe(bool pe32_plus, const std::vector<std::string>& exports, const std::vector<PeResource>& resources) {
  PeFile pe;
  const std::size_t optional_size = pe32_plus ? 240 : 224;
  // A 64-byte DOS header, the 4-byte PE signature and the 20-byte COFF header put the optional
  // header at 88. Its size is 224 (96 fixed bytes plus 16 directories of 8) or 240 for PE32+ (112
  // plus 128), so the section header ends before 0x200.
  pe.optional_header = 64 + 4 + 20;
  pe.section_header = pe.optional_header + optional_size;

  // The section's contents, addressed from its start.
  std::vector<std::uint8_t> section;
  std::uint32_t export_size = 0;
  if (!exports.empty()) {
    // A 40-byte export directory followed by one 4-byte name pointer per export. NumberOfFunctions
    // is at 20, NumberOfNames at 24 and AddressOfNames at 32; the function and ordinal tables are
    // left unset.
    section.resize(40 + 4 * exports.size());
    put32(section, 20, u32(exports.size()));  // functions
    put32(section, 24, u32(exports.size()));  // names
    put32(section, 32, kPeSectionRva + 40);   // the name pointers
    for (std::size_t i = 0; i < exports.size(); ++i) {
      // Each pointer is the RVA where the name is about to be appended. Example, exports {"f"}:
      // the pointer at 40 holds 0x1000 + 44, "f\0" ends at 46, and export_size is 46.
      put32(section, 40 + 4 * i, kPeSectionRva + u32(section.size()));
      section.insert(section.end(), exports[i].begin(), exports[i].end());
      section.push_back(0);
    }
    export_size = u32(section.size());
  }
  // Resources start 8-aligned; in the example above they start at 48, giving resources_rva 0x1030
  // and pe.resources 0x230.
  pad_to(section, 8);
  std::uint32_t resource_size = 0;
  std::size_t resource_at = 0;
  if (!resources.empty()) {
    resource_at = section.size();
    pe.resources_rva = kPeSectionRva + u32(resource_at);
    // The directory is built with its own RVA because its data entries store RVAs.
    const std::vector<std::uint8_t> directory = resource_directory(resources, pe.resources_rva);
    section.insert(section.end(), directory.begin(), directory.end());
    resource_size = u32(directory.size());
  }

  std::vector<std::uint8_t>& out = pe.bytes;
  // The headers fill the first 0x200 bytes, so the section lands at kPeSectionOffset.
  out.resize(kPeSectionOffset, 0);
  out[0] = 'M';
  out[1] = 'Z';
  // e_lfanew at 0x3C points to the PE signature at 64.
  put32(out, 0x3C, 64);
  out[64] = 'P';
  out[65] = 'E';
  // COFF Machine: 0x8664 is x86-64 and 0x14C is i386.
  put16(out, 68, pe32_plus ? 0x8664 : 0x14C);
  put16(out, 70, 1);  // sections
  put16(out, 84, static_cast<std::uint16_t>(optional_size));
  // Optional header magic: 0x20B for PE32+, 0x10B for PE32.
  put16(out, pe.optional_header, pe32_plus ? 0x20B : 0x10B);
  const std::size_t directories = pe.optional_header + (pe32_plus ? 112 : 96);
  // NumberOfRvaAndSizes sits just before the data directory array.
  put32(out, pe.optional_header + (pe32_plus ? 108 : 92), 16);
  if (export_size != 0) {
    // Directory 0 is the export table; directory 2, 16 bytes further on, is the resource table.
    put32(out, directories, kPeSectionRva);
    put32(out, directories + 4, export_size);
    pe.exports = kPeSectionOffset;
  }
  if (resource_size != 0) {
    put32(out, directories + 16, pe.resources_rva);
    put32(out, directories + 20, resource_size);
    pe.resources = kPeSectionOffset + resource_at;
  }
  const std::size_t s = pe.section_header;
  const char name[8] = {'.', 'r', 'd', 'a', 't', 'a', 0, 0};
  for (std::size_t i = 0; i < 8; ++i) out[s + i] = static_cast<std::uint8_t>(name[i]);
  // The virtual size is the unpadded length; the raw size, written after padding to 0x200, covers
  // the bytes that follow in the file.
  put32(out, s + 8, u32(section.size()));  // virtual size
  put32(out, s + 12, kPeSectionRva);
  pad_to(section, 0x200);
  put32(out, s + 16, u32(section.size()));  // raw size
  put32(out, s + 20, u32(kPeSectionOffset));
  out.insert(out.end(), section.begin(), section.end());
  return pe;
}

}  // namespace korlix::resources::testing
