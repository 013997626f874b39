// The resources whose bytes are ours to define (docs/package-format.md): the
// package information, the compiler's options record and the description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package_table.h"

namespace korlix::resgen {

std::vector<std::uint8_t> encode_package_info(const PackageRow& row);
// The options as text; encode_package_options gives the resource's bytes.
std::string package_options_text(const PackageRow& row);
std::vector<std::uint8_t> encode_package_options(const PackageRow& row);
// UTF-16LE and a final NUL; ASCII in, so each byte is one code unit.
std::vector<std::uint8_t> encode_utf16_text(std::string_view ascii);

}  // namespace korlix::resgen
