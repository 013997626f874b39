// What a component package offers its host: the entry points every package
// exports, and the package information table they lead to.
//
//   extern "C" void Initialize();   the units' start-up, in order
//   extern "C" void Finalize();     their shut-down, in reverse order
//   extern "C" const TPackageInfoTable* GetPackageInfoTable();
//
// Plain C layout, so that a host built apart from the package can read it.
#pragma once

#include <cstdint>

namespace korlix::vcl {

extern "C" {

inline constexpr std::uint32_t kPackageInfoTableVersion = 1;

enum : std::uint32_t {
  kUnitWeak = 1u << 0,     // weakly packaged: its code stays with the units that use it
  kUnitPackage = 1u << 1,  // the package's own unit
};

struct TPackageUnit {
  const char* name;
  std::uint32_t flags;
  void (*Register)();  // null: the unit registers nothing
  void (*Initialization)();
  void (*Finalization)();
};

struct TPackageInfoTable {
  std::uint32_t version;  // kPackageInfoTableVersion
  const char* package;    // "kxpack_a"
  std::uint32_t unit_count;
  const TPackageUnit* units;
};

}  // extern "C"

inline constexpr const char* kInitializeEntry = "Initialize";
inline constexpr const char* kFinalizeEntry = "Finalize";
inline constexpr const char* kPackageInfoEntry = "GetPackageInfoTable";

}  // namespace korlix::vcl
