// The design host's readers of package files: any bytes as a .res file, as
// an ELF or PE image, and every resource they yield through the decoders.

#include <cstdint>
#include <exception>
#include <span>

#include <korlix/resources/binary_image.h>
#include <korlix/resources/resources.h>

namespace {

void decode_all(std::span<const korlix::resources::ResourceEntry> entries) {
  namespace resources = korlix::resources;
  for (const auto& e : entries) {
    // Each decoder may refuse; none may crash.
    try { resources::decode_bitmap(e.data); } catch (const std::exception&) {}
    try { resources::decode_icon_image(e.data); } catch (const std::exception&) {}
    try { resources::decode_icon_group(e.data); } catch (const std::exception&) {}
    try { resources::decode_version_info(e.data); } catch (const std::exception&) {}
    try { resources::decode_package_info(e.data); } catch (const std::exception&) {}
    try { resources::decode_package_options(e.data); } catch (const std::exception&) {}
    try { resources::decode_utf16_text(e.data); } catch (const std::exception&) {}
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    decode_all(korlix::resources::parse_res_file(bytes));
  } catch (const std::exception&) {
  }
  try {
    decode_all(korlix::resources::read_image_resources(bytes));
  } catch (const std::exception&) {
  }
  try {
    korlix::resources::PeImage(bytes).export_names();
  } catch (const std::exception&) {
  }
  return 0;
}
