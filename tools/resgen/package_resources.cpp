/*
 * Gathers one package's resources from its table row and the asset directory. It reads the bitmap,
 * and the icon only when the row asks for one. It also builds the version data and the RCDATA
 * records in a fixed order. The description record is added only when the row has a build path.
 */
#include "package_resources.h"

#include "records.h"

namespace korlix::resgen {

PackageResources collect_package_resources(const PackageRow& row, const std::filesystem::path& assets_dir) {
  PackageResources resources;
  // The result keeps a pointer to the row, so the row must outlive it.
  resources.row = &row;
  resources.bitmap = read_asset(assets_dir / kBitmapFile);
  if (row.main_icon) resources.icon = read_asset(assets_dir / kIconFile);
  resources.version = make_version_data(row);
  resources.rcdata.push_back({resources::kPackageInfoName, encode_package_info(row), ".packageinfo.bin"});
  resources.rcdata.push_back({resources::kPackageOptionsName, encode_package_options(row), ".packageoptions.bin"});
  if (!row.build_path.empty()) {
    resources.rcdata.push_back({resources::kDescriptionName, encode_utf16_text(row.build_path), ".description.bin"});
  }
  return resources;
}

}  // namespace korlix::resgen
