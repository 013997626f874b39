// The design host's readers of package files: any bytes as a .res file, as
// an ELF or PE image, and every resource they yield through the decoders.

#include <cstdint>
#include <exception>
#include <span>

#include <korlix/vcl/binary_image.h>
#include <korlix/vcl/resources.h>

namespace {

void decode_all(std::span<const korlix::vcl::ResourceEntry> entries) {
  namespace vcl = korlix::vcl;
  for (const auto& e : entries) {
    // Each decoder may refuse; none may crash.
    try { vcl::DecodeBitmap(e.data); } catch (const std::exception&) {}
    try { vcl::DecodeIconImage(e.data); } catch (const std::exception&) {}
    try { vcl::DecodeIconGroup(e.data); } catch (const std::exception&) {}
    try { vcl::DecodeVersionInfo(e.data); } catch (const std::exception&) {}
    try { vcl::DecodePackageInfo(e.data); } catch (const std::exception&) {}
    try { vcl::DecodePackageOptions(e.data); } catch (const std::exception&) {}
    try { vcl::DecodeUtf16Text(e.data); } catch (const std::exception&) {}
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    decode_all(korlix::vcl::ParseResFile(bytes));
  } catch (const std::exception&) {
  }
  try {
    decode_all(korlix::vcl::ReadImageResources(bytes));
  } catch (const std::exception&) {
  }
  try {
    korlix::vcl::PeImage(bytes).ExportNames();
  } catch (const std::exception&) {
  }
  return 0;
}
