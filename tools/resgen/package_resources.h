// All of one package's resources, gathered from its row of the package table
// and the picture files; the .res file and the .rc script are both written
// from this.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets.h"
#include "package_table.h"
#include "version_resource.h"

namespace korlix::resgen {

inline constexpr std::string_view kBitmapFile = "tkorlix.bmp";
inline constexpr std::string_view kIconFile = "mainicon.ico";

struct RcDataResource {
  std::string_view name;  // "PACKAGEINFO"
  std::vector<std::uint8_t> bytes;
  std::string_view file_suffix;  // the .rc script's side file: <stem><suffix>
};

struct PackageResources {
  const PackageRow* row = nullptr;
  AssetFile bitmap;
  std::optional<AssetFile> icon;
  VersionData version;
  std::vector<RcDataResource> rcdata;
};

// Throws std::runtime_error when a picture file cannot be read.
PackageResources collect_package_resources(const PackageRow& row, const std::filesystem::path& assets_dir);

// The .res file: the empty entry, then the resources in the order windres
// gives them (by type, then by name), so that windres compiling the .rc
// script writes the same bytes.
std::vector<std::uint8_t> write_res_file(const PackageResources& resources);

struct RcScript {
  std::string text;
  struct SideFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<SideFile> side_files;  // to be written next to the script
};

// The same resources as an .rc script for windres: the pictures by the
// files' absolute paths, each RCDATA record from a side file <stem><suffix>.
RcScript write_rc_script(const PackageResources& resources, std::string_view side_file_stem);

}  // namespace korlix::resgen
