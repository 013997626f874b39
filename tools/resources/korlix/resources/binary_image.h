// Reading package libraries as files, as the design host does before it
// loads one: a named section of an ELF file (32 or 64 bit, little-endian),
// and the export names and resource directory of a PE file (PE32 or PE32+).
//
// The files are outside input: every offset, size and count is checked
// before use, a resource directory whose offsets lead back into itself is an
// error rather than a loop, and anything malformed throws EBinaryImageError
// (EResourceError for a malformed .res inside an ELF file). Spans point into
// the caller's bytes, which must outlive them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/resources/resources.h>

namespace korlix::resources {

class EBinaryImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole file; one larger than `max_size` is an error, not an allocation.
inline constexpr std::size_t kMaxBinaryFileSize = std::size_t{256} << 20;
std::vector<std::uint8_t> read_binary_file(const std::filesystem::path& path, std::size_t max_size = kMaxBinaryFileSize);

bool is_elf_image(std::span<const std::uint8_t> image) noexcept;  // by its magic number
bool is_pe_image(std::span<const std::uint8_t> image) noexcept;   // by "MZ" and the "PE" signature

class ElfImage {
 public:
  // Checks the header and the section table.
  explicit ElfImage(std::span<const std::uint8_t> image);

  bool is_64_bit() const noexcept { return is_64_bit_; }
  // The contents of the first section called `name`, or nullopt where there
  // is none; a section that occupies no file space (SHT_NOBITS) is empty.
  std::optional<std::span<const std::uint8_t>> find_section(std::string_view name) const;

 private:
  struct SectionHeader {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
  };
  SectionHeader section(std::uint64_t index) const;
  std::span<const std::uint8_t> contents(const SectionHeader& header) const;

  std::span<const std::uint8_t> image_;
  bool is_64_bit_ = false;
  std::uint64_t section_table_ = 0;
  std::uint16_t section_entry_size_ = 0;
  std::uint64_t section_count_ = 0;
  std::span<const std::uint8_t> names_;  // the section name string table
};

class PeImage {
 public:
  // Checks the headers, the data directories and the section table.
  explicit PeImage(std::span<const std::uint8_t> image);

  bool is_pe32_plus() const noexcept { return pe32_plus_; }
  std::uint16_t machine() const noexcept { return machine_; }

  // The names of the export directory, in its (sorted) order; none where the
  // file has no export directory.
  std::vector<std::string> export_names() const;
  // The resource directory (type, name, language, data) as entries, in the
  // directory's order; none where the file has no resource directory.
  std::vector<ResourceEntry> resources() const;

 private:
  struct Section {
    std::uint32_t virtual_address = 0;
    std::uint32_t virtual_size = 0;
    std::uint32_t raw_size = 0;
    std::uint32_t raw_offset = 0;
  };
  struct DataDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
  };
  // The file bytes of [rva, rva + size), which must lie in one section's raw data.
  std::span<const std::uint8_t> at_rva(std::uint64_t rva, std::uint64_t size) const;
  // A NUL-terminated string at `rva`, of at most `max_length` characters.
  std::string string_at_rva(std::uint64_t rva, std::size_t max_length) const;

  std::span<const std::uint8_t> image_;
  bool pe32_plus_ = false;
  std::uint16_t machine_ = 0;
  DataDirectory exports_;
  DataDirectory resources_;
  std::vector<Section> sections_;
};

// A package library's resources: the .res bytes of its .korlix_resources
// section (ELF) or its resource directory (PE).
std::vector<ResourceEntry> read_image_resources(std::span<const std::uint8_t> image);

}  // namespace korlix::resources
