#include "package_resources.h"

#include "records.h"

namespace korlix::resgen {

PackageResources CollectPackageResources(const PackageRow& row, const std::filesystem::path& assets_dir) {
  PackageResources resources;
  resources.row = &row;
  resources.bitmap = ReadAsset(assets_dir / kBitmapFile);
  if (row.main_icon) resources.icon = ReadAsset(assets_dir / kIconFile);
  resources.version = MakeVersionData(row);
  resources.rcdata.push_back({vcl::kPackageInfoName, EncodePackageInfo(row), ".packageinfo.bin"});
  resources.rcdata.push_back({vcl::kPackageOptionsName, EncodePackageOptions(row), ".packageoptions.bin"});
  if (!row.build_path.empty()) {
    resources.rcdata.push_back({vcl::kDescriptionName, EncodeUtf16Text(row.build_path), ".description.bin"});
  }
  return resources;
}

}  // namespace korlix::resgen
