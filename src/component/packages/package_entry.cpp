// The entry points every package library exports, and its package
// information table. The units and their order come from the package's
// build (KORLIX_PACKAGE_UNITS); only Port_32 registers anything.

#include <Port_32.h>

#include <korlix/vcl/package.h>

namespace {

namespace vcl = korlix::vcl;

void nothing() {}

#if defined(KORLIX_PACKAGE_DELPHI)
// Delphi packages list their own unit first, then the units they contain.
constexpr vcl::TPackageUnit kUnits[] = {
    {KORLIX_PACKAGE_NAME, vcl::kUnitPackage, nullptr, nothing, nothing},
    {"PORT_32", 0, Port_32::Register, Port_32::Initialization, Port_32::Finalization},
    {"SysInit", 0, nullptr, nothing, nothing},
};
#else
// C++Builder packages: SysInit, the weakly packaged Windows and Messages,
// the component unit, then the package's own unit.
constexpr vcl::TPackageUnit kUnits[] = {
    {"Sysinit", 0, nullptr, nothing, nothing},
    {"Windows", vcl::kUnitWeak, nullptr, nothing, nothing},
    {"Messages", vcl::kUnitWeak, nullptr, nothing, nothing},
    {"Port_32", 0, Port_32::Register, Port_32::Initialization, Port_32::Finalization},
    {KORLIX_PACKAGE_NAME, vcl::kUnitPackage, nullptr, nothing, nothing},
};
#endif

constexpr vcl::TPackageInfoTable kInfo{vcl::kPackageInfoTableVersion, KORLIX_PACKAGE_NAME,
                                       sizeof kUnits / sizeof kUnits[0], kUnits};

}  // namespace

extern "C" {

KORLIX_API void Initialize() {
  for (const auto& unit : kUnits) unit.Initialization();
}

KORLIX_API void Finalize() {
  for (auto i = sizeof kUnits / sizeof kUnits[0]; i-- > 0;) kUnits[i].Finalization();
}

KORLIX_API const vcl::TPackageInfoTable* GetPackageInfoTable() { return &kInfo; }

}  // extern "C"
