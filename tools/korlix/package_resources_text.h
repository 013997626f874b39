// The resources of a package library, listed as a design environment lists
// them.
#pragma once

#include <string>

namespace korlix::cli {

std::string package_resources_text(const std::string& library_path);

}  // namespace korlix::cli
