/*
 * Holds, as constexpr data, the fixed table of the packages the generator knows, and looks rows up
 * by name. Each row refers to a static unit list and static strings, so the spans and pointers
 * handed out stay valid for the whole run. The rows differ in producer, producer version, kind,
 * unit order, version strings, and whether a description and an icon are written.
 */
#include "package_table.h"

namespace korlix::resgen {
namespace {

using resources::PackageProducer;

// With these three flags the options text reads Usage=DesignAndRunTime and ImplicitBuild=Off.
constexpr std::uint16_t kDesignAndRunTimeNeverBuilt =
    resources::kPackageDesignTime | resources::kPackageRunTime | resources::kPackageNeverBuild;
constexpr std::uint16_t kDesignTimeOnly = resources::kPackageDesignTime;

// C++Builder packages start with SysInit and the weakly packaged Windows and
// Messages and end with their own unit; Delphi packages start with theirs.
constexpr UnitRow kUnitsA[] = {{"Sysinit"}, {"Windows", true}, {"Messages", true}, {"Port_32"}, {"kxpack_a"}};
// A weak unit's flag byte becomes resources::kPackageUnitWeak in the package info record; other
// units get zero.
constexpr UnitRow kUnitsB[] = {{"Sysinit"}, {"Windows", true}, {"Messages", true}, {"Port_32"}, {"kxpack_b"}};
// Unit names keep their spelling and case as given, because the record copies them byte for byte.
constexpr UnitRow kUnitsC[] = {{"kxpack_c"}, {"PORT_32"}, {"SysInit"}};
constexpr UnitRow kUnitsD[] = {{"kxpack_d"}, {"PORT_32"}, {"SysInit"}};

constexpr VersionStrings kNoStrings{};
constexpr VersionStrings kReleaseStrings{
    .company_name = "korlix project",
    .file_description = "TKorlix: I/O ports, the parallel port, disk identification and scan codes for applications",
    .internal_name = "TKorlix",
    .legal_copyright = "Copyright (c) korlix project. Provided as is, without warranty of any kind.",
    .legal_trademarks = "TKorlix",
    .original_filename = "",
    .product_name = "TKorlix",
    .comments = "",
};

// Rows are listed by `korlix_resgen list` in this order.
constexpr PackageRow kPackages[] = {
    {.name = "kxpack_a",
     .producer = PackageProducer::cpp_builder,
     .producer_version = 4,
     .required_package = "VCL40",
     .kind = kDesignAndRunTimeNeverBuilt,
     .units = kUnitsA,
     .version = {1, 0, 0, 0},
     .strings = kNoStrings,
     .build_path = "C:\\KORLIX\\PACKAGES\\KXPACK_A.BPK",
     .main_icon = true},
    {.name = "kxpack_b",
     .producer = PackageProducer::cpp_builder,
     .producer_version = 3,
     .required_package = "VCL35",
     .kind = kDesignAndRunTimeNeverBuilt,
     .units = kUnitsB,
     .version = {1, 0, 0, 0},
     .strings = kNoStrings,
     .build_path = "C:\\KORLIX\\PACKAGES\\KXPACK_B.BPK",
     .main_icon = true},
    {.name = "kxpack_c",
     .producer = PackageProducer::delphi,
     .producer_version = 4,
     .required_package = "vcl40",
     .kind = kDesignAndRunTimeNeverBuilt,
     .units = kUnitsC,
     .version = {1, 0, 0, 0},
     .strings = kNoStrings,
     .build_path = "",
     .main_icon = true},
    {.name = "kxpack_d",
     .producer = PackageProducer::delphi,
     .producer_version = 3,
     .required_package = "vcl30",
     .kind = kDesignTimeOnly,
     .units = kUnitsD,
     .version = {3, 0, 0, 0},
     .strings = kReleaseStrings,
     .build_path = "",
     .main_icon = false},
};

}  // namespace

// The span covers the static array, so it stays valid for the whole run.
std::span<const PackageRow> package_table() { return kPackages; }

// A linear search with an exact, case-sensitive match: kxpack_a finds a row, and KXPACK_A returns
// null.
const PackageRow* find_package(std::string_view name) {
  for (const PackageRow& row : kPackages) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace korlix::resgen
