// korlix palette: a package as a design environment shows it: what its
// Register puts on the palette, its units, and its resources.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <korlix/platform/environment.h>
#include <korlix/program.h>
#include <korlix/vcl/design_host.h>
#include <korlix/vcl/typinfo.h>

#include "commands.h"
#include "package_resources_text.h"
#include "session.h"

namespace korlix::cli {
namespace {

constexpr std::string_view kPaletteUsage =
    "Usage: korlix palette PACKAGE [machine options]\n"
    "\n"
    "Loads a component package (kxpack_a, kxpack_b, kxpack_c, kxpack_d, or a path\n"
    "to one) into a design host, installs it and lists its palette, its units and\n"
    "its resources. Loading a package runs nothing of the component: the platform\n"
    "calls made meanwhile are counted to show it.\n";

// A package name is looked for where this program's own packages are: in the
// build tree while it runs there, else in the installed tree it runs in (its
// library directory, or beside it as on Windows). An installed copy never
// looks in the tree it was built in, which may hold another build.
std::string locate(const std::string& package) {
  if (package.find_first_of("/\\") != std::string::npos) return package;
  std::error_code error;
  const auto self = program::this_program().parent_path();
  const std::string suffix(program::shared_library_suffix());
  const std::string file = package.ends_with(suffix) ? package : package + suffix;
  const bool in_build_tree = !self.empty() && std::filesystem::equivalent(self, KORLIX_PROGRAM_BUILD_DIR, error);
  const std::filesystem::path dirs[] = {in_build_tree ? std::filesystem::path(KORLIX_PACKAGE_BUILD_DIR)
                                                      : self / KORLIX_BIN_TO_LIB,
                                        self};
  for (const auto& dir : dirs) {
    if (std::filesystem::exists(dir / file, error)) return (dir / file).string();
  }
  return file;
}

std::string property_text(const vcl::TPropInfo& p) {
  std::string text = std::string(p.name) + ": " + std::string(p.type->name);
  if (p.read_only()) return text + " (read-only)";
  if (p.default_value) {
    text += " = ";
    text += p.type->kind == vcl::TTypeKind::tkEnumeration && p.type->name == "Boolean"
                ? (*p.default_value != 0 ? "True" : "False")
                : std::to_string(*p.default_value);
  }
  return text;
}

}  // namespace

int run_palette(const CommandLine& line) {
  // Loading a library runs its code: with more privilege than its user,
  // korlix loads only packages of its own tree, never one a path names.
  const bool names_a_path = line.words.size() == 1 && line.words[0].find_first_of("/\\") != std::string::npos;
  const std::string problem =
      line.words.size() != 1 ? "palette wants one package"
      : names_a_path && platform::secure_execution()
          ? "a package path is not taken when korlix runs with more privilege than its user (a file capability, "
            "setuid or setgid); name one of its own packages (kxpack_a ... kxpack_d)"
          : "";
  if (const auto status = answer_usage(line, kPaletteUsage, problem)) return *status;

  const std::unique_ptr<in_process::InProcessPlatform> platform = make_platform(line.machine);
  in_process::InProcessPlatform& pc = *platform;
  platform::ScopedBackend use(pc);
  const std::string path = locate(line.words[0]);
  vcl::TDesignHost host;
  try {
    const vcl::TPackage& package = host.LoadPackage(path);
    std::printf("Package %.*s  (%s)\n\nUnits, in order:\n", static_cast<int>(package.name().size()),
                package.name().data(), path.c_str());
    const vcl::TPackageInfoTable& info = package.info();
    for (std::uint32_t i = 0; i < info.unit_count; ++i) {
      const vcl::TPackageUnit& unit = info.units[i];
      std::printf("  %-10s%s%s%s\n", unit.name, (unit.flags & vcl::kUnitWeak) != 0 ? "  weakly packaged" : "",
                  (unit.flags & vcl::kUnitPackage) != 0 ? "  the package's own unit" : "",
                  unit.Register != nullptr ? "  has Register" : "");
    }
    std::puts("\nPalette:");
    for (const vcl::TPaletteEntry& e : host.Palette()) {
      std::printf("  page \"%s\": %.*s\n", e.page.c_str(), static_cast<int>(e.component->name.size()),
                  e.component->name.data());
      for (const vcl::TPropInfo* p : vcl::GetPropList(*e.component)) {
        std::printf("    published %s\n", property_text(*p).c_str());
      }
    }
    std::printf("\n%s", package_resources_text(path).c_str());
  } catch (const vcl::EPackageError& e) {
    std::fprintf(stderr, "korlix palette: %s\n", e.what());
    return kExitFailed;
  }
  std::printf("\nPlatform calls while loading and installing: %zu\n", pc.journal().count(machine::Source::platform));
  return kExitOk;
}

}  // namespace korlix::cli
