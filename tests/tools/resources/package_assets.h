// The pictures and resource files the package libraries are built from, as
// the tests compare against them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/resources/binary_image.h>

#include "package_resources.h"
#include "package_table.h"

namespace korlix::resources::testing {

// A picture from the source tree's package assets.
inline std::vector<std::uint8_t> asset(std::string_view name) {
  return read_binary_file(std::string(KORLIX_PACKAGE_ASSETS) + "/" + std::string(name));
}

// The .res file korlix_resgen writes for a package.
inline std::vector<std::uint8_t> package_res(std::string_view package) {
  return resgen::write_res_file(resgen::collect_package_resources(*resgen::find_package(package), KORLIX_PACKAGE_ASSETS));
}

}  // namespace korlix::resources::testing
