// Package library files as bytes, and their resources whichever the format.
#include <korlix/resources/binary_image.h>

#include <fstream>

namespace korlix::resources {

std::vector<std::uint8_t> read_binary_file(const std::filesystem::path& path, std::size_t max_size) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EBinaryImageError("cannot open " + path.string());
  std::vector<std::uint8_t> bytes;
  // Read in pieces rather than trusting the file's reported size: a file
  // that grows while being read still stops at the bound.
  constexpr std::size_t kPiece = 64 * 1024;
  while (file) {
    const std::size_t at = bytes.size();
    if (at > max_size) throw EBinaryImageError(path.string() + ": larger than " + std::to_string(max_size) + " bytes");
    bytes.resize(at + kPiece);
    file.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(kPiece));
    bytes.resize(at + static_cast<std::size_t>(file.gcount()));
  }
  if (bytes.size() > max_size)
    throw EBinaryImageError(path.string() + ": larger than " + std::to_string(max_size) + " bytes");
  if (file.bad()) throw EBinaryImageError("cannot read " + path.string());
  return bytes;
}

std::vector<ResourceEntry> read_image_resources(std::span<const std::uint8_t> image) {
  if (is_elf_image(image)) {
    const auto section = ElfImage(image).find_section(kResourceSectionName);
    if (!section) throw EBinaryImageError("ELF file: no " + std::string(kResourceSectionName) + " section");
    return parse_res_file(*section);
  }
  if (is_pe_image(image)) return PeImage(image).resources();
  throw EBinaryImageError("neither an ELF nor a PE file");
}

}  // namespace korlix::resources
