// Finding a section by name in ELF files of both classes, and refusing
// files whose header, section table or name table do not fit.
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <korlix/resources/binary_image.h>
#include <korlix/base/little_endian.h>

#include "image_builders.h"
#include "hostile_input.h"

namespace korlix::resources {
namespace {

using base::load_le32;
using base::load_le64;
using base::store_le16;
using base::store_le32;
using base::store_le64;

using testing::BuildElf;
using ::testing::ElementsAre;
using testing::ElfFile;
using ::testing::HasSubstr;

ElfFile sample(bool is_64_bit) {
  // The second field is the section type: 1 for .text and the resources, and 8 (no file contents)
  // for .bss, which is why .bss is found but empty.
  return BuildElf(is_64_bit, {{".text", 1, {0x90, 0x90, 0xC3}},
                              {".korlix_resources", 1, {1, 2, 3, 4, 5}},
                              {".bss", 8, std::vector<std::uint8_t>(64)}});
}

// Header fields and section header fields by class.
std::size_t shoff_field(const ElfFile& f) { return f.is_64_bit ? 40 : 32; }
// Offsets of e_shentsize, e_shnum and e_shstrndx in the ELF header, and of sh_offset, sh_size and
// sh_link within a section header, for each class.
std::size_t shentsize_field(const ElfFile& f) { return f.is_64_bit ? 58 : 46; }
std::size_t shnum_field(const ElfFile& f) { return f.is_64_bit ? 60 : 48; }
std::size_t shstrndx_field(const ElfFile& f) { return f.is_64_bit ? 62 : 50; }
// A section header starts at the table offset plus its index times the entry size.
std::size_t section(const ElfFile& f, std::size_t index) { return f.section_table + index * f.entry_size; }
std::size_t offset_field(const ElfFile& f, std::size_t index) { return section(f, index) + (f.is_64_bit ? 24 : 16); }
std::size_t size_field(const ElfFile& f, std::size_t index) { return section(f, index) + (f.is_64_bit ? 32 : 20); }
std::size_t link_field(const ElfFile& f, std::size_t index) { return section(f, index) + (f.is_64_bit ? 40 : 24); }

// Writes an address-sized field: 8 bytes in ELF64, and 4 in ELF32, where the value is truncated.
void put_word(ElfFile& f, std::size_t at, std::uint64_t value) {
  if (f.is_64_bit) {
    store_le64(f.bytes, at, value);
  } else {
    store_le32(f.bytes, at, static_cast<std::uint32_t>(value));
  }
}

class ElfClass : public ::testing::TestWithParam<bool> {};

TEST_P(ElfClass, FindsSectionsByName) {
  const ElfFile file = sample(GetParam());
  const ElfImage image(file.bytes);
  EXPECT_EQ(image.is_64_bit(), GetParam());
  const auto resources = image.find_section(".korlix_resources");
  ASSERT_TRUE(resources.has_value());
  EXPECT_THAT(std::vector<std::uint8_t>(resources->begin(), resources->end()), ElementsAre(1, 2, 3, 4, 5));
  ASSERT_TRUE(image.find_section(".bss").has_value());
  EXPECT_TRUE(image.find_section(".bss")->empty());
  // A name that is only a prefix of a section's name does not match.
  EXPECT_FALSE(image.find_section(".korlix").has_value());
}

TEST_P(ElfClass, ReadsTheSectionCountAndNameIndexFromSectionZero) {
  ElfFile file = sample(GetParam());
  // Numbering for more sections than 16 bits hold: both live in section 0.
  store_le16(file.bytes, shnum_field(file), 0);
  // 0xFFFF sends the reader to section 0's link field for the name table index. A section count of
  // 0 sends it to section 0's size, set to names_index + 1, so the table ends at the name table.
  store_le16(file.bytes, shstrndx_field(file), 0xFFFF);
  put_word(file, size_field(file, 0), file.names_index + 1);
  store_le32(file.bytes, link_field(file, 0), static_cast<std::uint32_t>(file.names_index));
  EXPECT_TRUE(ElfImage(file.bytes).find_section(".korlix_resources").has_value());
}

TEST_P(ElfClass, ResourcesOfAFileWithoutTheSectionAreAnError) {
  const ElfFile file = BuildElf(GetParam(), {{".text", 1, {0xC3}}});
  // A file without the section makes read_image_resources throw, rather than return nothing.
  EXPECT_THROW(read_image_resources(file.bytes), EBinaryImageError);
}

using BadElf = testing::BadInput<ElfFile>;

// Byte 4 is the class and byte 5 the byte order. The offset 0xFFFFFFF0 checks that an offset whose
// sum with the table size runs past 32 bits is still refused.
const BadElf kBadElfFiles[] = {
    {"no magic number", [](ElfFile& f) { f.bytes[1] = 'X'; }, "no ELF magic number"},
    {"third class", [](ElfFile& f) { f.bytes[4] = 3; }, "unknown class"},
    {"big-endian", [](ElfFile& f) { f.bytes[5] = 2; }, "not little-endian"},
    {"header cut", [](ElfFile& f) { f.bytes.resize(30); }, "truncated"},
    {"section table at the end", [](ElfFile& f) { put_word(f, shoff_field(f), f.bytes.size()); },
     "section table past the end"},
    {"section table offset near the top", [](ElfFile& f) { put_word(f, shoff_field(f), 0xFFFFFFF0); },
     "section table past the end"},
    {"section entries too small", [](ElfFile& f) { store_le16(f.bytes, shentsize_field(f), 16); },
     "section header entry too small"},
    {"65535 sections", [](ElfFile& f) { store_le16(f.bytes, shnum_field(f), 0xFFFF); }, "section table past the end"},
    {"section count in section 0 too large",
     [](ElfFile& f) {
       store_le16(f.bytes, shnum_field(f), 0);
       // With the header count set to 0, the reader takes the count from section 0's size, which
       // is set far past the file here.
       put_word(f, size_field(f, 0), f.is_64_bit ? (std::uint64_t{1} << 60) : 0xFFFFFFFF);
     },
     "section table past the end"},
    {"name table index out of range",
     [](ElfFile& f) { store_le16(f.bytes, shstrndx_field(f), static_cast<std::uint16_t>(f.names_index + 1)); },
     "out of range"},
    {"name table past the end", [](ElfFile& f) { put_word(f, offset_field(f, f.names_index), f.bytes.size()); },
     "section contents past the end"},
    {"name outside the name table", [](ElfFile& f) { store_le32(f.bytes, section(f, 1), 0xFFFF); },
     "outside the name table"},
    {"last name without NUL",
     [](ElfFile& f) {
       const std::size_t at = size_field(f, f.names_index);
       // Shortening the name table by one byte cuts off its final NUL.
       put_word(f, at, (f.is_64_bit ? load_le64(f.bytes, at) : load_le32(f.bytes, at)) - 1);
     },
     "without NUL"},
    {"section contents past the end", [](ElfFile& f) { put_word(f, size_field(f, 2), f.bytes.size()); },
     "section contents past the end"},
};

// Pairs one bad change with one ELF class. PrintTo makes a failure show the case's name.
struct BadElfCase {
  BadElf bad;
  bool is_64_bit;
  std::string what;
  friend void PrintTo(const BadElfCase& c, std::ostream* out) { *out << c.what; }
};

// Every bad case runs in both classes, and its name gets an elf32 or elf64 prefix so the test
// names stay distinct.
std::vector<BadElfCase> bad_elf_cases() {
  std::vector<BadElfCase> cases;
  for (bool is_64_bit : {false, true}) {
    for (const BadElf& bad : kBadElfFiles)
      cases.push_back({bad, is_64_bit, (is_64_bit ? "elf64 " : "elf32 ") + std::string(bad.what)});
  }
  return cases;
}

class BadElfFile : public ::testing::TestWithParam<BadElfCase> {};

TEST_P(BadElfFile, IsRefused) {
  ElfFile file = sample(GetParam().is_64_bit);
  GetParam().bad.change(file);
  try {
    // The section searched for comes after every other in the table.
    (void)ElfImage(file.bytes).find_section(".absent");
    (void)ElfImage(file.bytes).find_section(".korlix_resources");
    // The first lookup looks through every name in the table. A file that gets through both
    // lookups without an error fails the test.
    FAIL() << "read " << GetParam().what;
  } catch (const EBinaryImageError& e) {
    // The error must contain the case's expected text, not just be any EBinaryImageError.
    EXPECT_THAT(e.what(), HasSubstr(GetParam().bad.error));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadElfFile, ::testing::ValuesIn(bad_elf_cases()), testing::NameOf<BadElfCase>);

TEST_P(ElfClass, HostileCopiesFailCleanly) {
  // Each spoiled copy goes through both a full name search and read_image_resources.
  testing::sweep(sample(GetParam()).bytes, [](std::span<const std::uint8_t> bytes) {
    (void)ElfImage(bytes).find_section(".absent");
    (void)read_image_resources(bytes);
  });
}

INSTANTIATE_TEST_SUITE_P(Classes, ElfClass, ::testing::Bool(),
                         [](const auto& test) { return test.param ? std::string("Elf64") : std::string("Elf32"); });

}  // namespace
}  // namespace korlix::resources
