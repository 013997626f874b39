#include "package_resources_text.h"

namespace korlix::cli {

std::string package_resources_text(const std::string&) { return "Resources: (not read yet)\n"; }

}  // namespace korlix::cli
