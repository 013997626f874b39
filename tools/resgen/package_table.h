// What each package says about itself in its resources, in one table: the
// .res writer and the .rc writer both take their data from here.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <korlix/resources/resource_format.h>

namespace korlix::resgen {

struct UnitRow {
  std::string_view name;
  bool weak = false;
};

// The version information's strings other than the two version numbers,
// which come from `version`.
struct VersionStrings {
  std::string_view company_name;
  std::string_view file_description;
  std::string_view internal_name;
  std::string_view legal_copyright;
  std::string_view legal_trademarks;
  std::string_view original_filename;
  std::string_view product_name;
  std::string_view comments;
};

struct PackageRow {
  std::string_view name;
  resources::PackageProducer producer;
  std::uint8_t producer_version;
  std::string_view required_package;
  std::uint16_t kind;  // resources::kPackageDesignTime | ...
  std::span<const UnitRow> units;
  std::array<std::uint16_t, 4> version;
  VersionStrings strings;
  std::string_view build_path;  // its DESCRIPTION; empty: none
  bool main_icon;
};

std::span<const PackageRow> package_table();
// The row of `name`, or null.
const PackageRow* find_package(std::string_view name);

}  // namespace korlix::resgen
