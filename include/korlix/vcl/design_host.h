// A design environment of our class library: it loads component packages at
// run time, installs them (each unit's Register puts its components on the
// palette), creates components from the palette by class name, and stores
// and loads forms. Loading a package runs only its units' start-up, which
// does nothing of a component's.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/vcl/package.h>
#include <korlix/vcl/palette.h>

namespace korlix::vcl {

class TComponent;

class EPackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One loaded package; unloading runs its units' shut-down and takes its
// components off the palette.
class TPackage {
 public:
  ~TPackage();
  TPackage(const TPackage&) = delete;
  TPackage& operator=(const TPackage&) = delete;

  const std::string& path() const noexcept { return path_; }
  const TPackageInfoTable& info() const noexcept { return *info_; }
  std::string_view name() const noexcept { return info_->package; }
  // What this package's Register procedures put on the palette.
  const std::vector<TPaletteEntry>& components() const noexcept { return components_; }

 private:
  friend class TDesignHost;
  TPackage(std::string path, void* library, const TPackageInfoTable* info);
  void install();

  std::string path_;
  void* library_;
  const TPackageInfoTable* info_;
  std::vector<TPaletteEntry> components_;
};

class TDesignHost {
 public:
  TDesignHost() = default;
  ~TDesignHost();
  TDesignHost(const TDesignHost&) = delete;
  TDesignHost& operator=(const TDesignHost&) = delete;

  // Loads the package library at `path`, runs its start-up and installs it.
  // Throws EPackageError when it is no package (no entry points, a table of
  // another version), a package of that name is loaded already, or one of
  // its classes is registered already (by another package); nothing of it
  // stays loaded then.
  TPackage& LoadPackage(const std::string& path);
  // Runs the package's shut-down and unloads its code. The components made
  // from its classes must be gone first: their code goes with it.
  void UnloadPackage(std::string_view name);
  const std::vector<std::unique_ptr<TPackage>>& packages() const noexcept { return packages_; }

  // The palette of the installed packages.
  std::vector<TPaletteEntry> Palette() const;
  // A new component of a class on the palette, owned by `owner`; throws
  // EPackageError for a class the palette does not have.
  TComponent* CreateComponent(std::string_view class_name, TComponent* owner) const;

 private:
  std::vector<std::unique_ptr<TPackage>> packages_;
};

}  // namespace korlix::vcl
