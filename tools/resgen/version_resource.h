// A package's version information: what the VERSIONINFO statement of the .rc
// says and what the RT_VERSION resource holds, from the same values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <korlix/resources/resources.h>

#include "package_table.h"

namespace korlix::resgen {

// The fixed part is the very record the class library's reader gives back.
struct VersionData {
  resources::FixedFileInfo fixed;
  std::string_view table_key;                                     // "041904E3"
  std::vector<std::pair<std::string_view, std::string>> strings;  // name, ASCII value; in order
  std::uint16_t language = 0;
  std::uint16_t code_page = 0;
};

VersionData make_version_data(const PackageRow& row);
// "3.0.0.0", or with another separator "3,0,0,0" as a script writes it.
std::string version_text(const std::array<std::uint16_t, 4>& version, char separator = '.');

// VS_VERSIONINFO, laid out as windres lays it out: a string value's length
// counts its characters with the final NUL, and an empty value is that NUL.
std::vector<std::uint8_t> encode_version_info(const VersionData& data);

}  // namespace korlix::resgen
